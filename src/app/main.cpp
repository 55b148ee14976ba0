// kelvora: writes one three-slice PGM picture per feature of a volume image.
#include "app/driver.h"

int main(int argc, char** argv) { return kelvora_main(argc, argv); }
