"""Builds the kelvora module with the project's own CMake build (the _kelvora target, linked
with the static library so that the installed package stands alone) and puts it in the
package. The version is the project's one version, read from CMakeLists.txt."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The VERSION of CMakeLists.txt's project()."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(kelvora VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    """Configures and builds the _kelvora target with CMake, then copies the module."""

    def build_extension(self, ext):
        build = os.path.join(os.path.abspath(self.build_temp), "cmake")
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                               "-DKELVORA_TESTS=OFF", "-DKELVORA_WERROR=OFF", "-DKELVORA_STATIC_CORE=ON",
                               f"-DPython3_EXECUTABLE={sys.executable}"])
        subprocess.check_call(["cmake", "--build", build, "--target", "_kelvora", "-j", str(os.cpu_count() or 1)])
        built = [name for name in os.listdir(os.path.join(build, "python", "kelvora")) if name.startswith("_kelvora")]
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(build, "python", "kelvora", built[0]), target)


# setuptools' own working folders go in build-python, apart from the CMake build trees.
WORK = "build-python"
os.makedirs(os.path.join(ROOT, WORK), exist_ok=True)
setup(version=project_version(), ext_modules=[Extension("kelvora._kelvora", sources=[])],
      cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": WORK}, "egg_info": {"egg_base": WORK}})
