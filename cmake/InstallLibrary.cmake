# Installs libkelvora for callers outside this tree: the shared and static libraries, the
# public headers (include/kelvora and the generated version header), the CMake package
# (find_package(kelvora): kelvora::kelvora) and the pkg-config file (kelvora).
include(CMakePackageConfigHelpers)
set(KELVORA_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/kelvora")

install(TARGETS kelvora_shared kelvora_static EXPORT kelvoraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/kelvora" "${KELVORA_GENERATED_INCLUDE}/kelvora"
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT kelvoraTargets NAMESPACE kelvora:: DESTINATION "${KELVORA_CMAKE_DIR}")

configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/kelvoraConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/kelvoraConfig.cmake" INSTALL_DESTINATION "${KELVORA_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/kelvoraConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/kelvoraConfig.cmake" "${PROJECT_BINARY_DIR}/kelvoraConfigVersion.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/FindNIfTI.cmake" "${PROJECT_SOURCE_DIR}/cmake/FindLibdeflate.cmake"
  DESTINATION "${KELVORA_CMAKE_DIR}")

file(RELATIVE_PATH KELVORA_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" KELVORA_PC_TO_PREFIX "${KELVORA_PC_TO_PREFIX}")
configure_file("${PROJECT_SOURCE_DIR}/cmake/kelvora.pc.in" "${PROJECT_BINARY_DIR}/kelvora.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/kelvora.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
