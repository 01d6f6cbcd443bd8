# Finds the OpenCV modules Velmora uses (core, imgproc, dnn) one by one, from the
# per-module Debian packages, without the OpenCV meta package and its CMake config.
#
# Defines the imported targets VelmoraOpenCV::core, VelmoraOpenCV::imgproc, VelmoraOpenCV::dnn.

find_path(VelmoraOpenCV_INCLUDE_DIR
    NAMES opencv2/core.hpp
    PATH_SUFFIXES opencv4)

set(_velmora_opencv_modules core imgproc dnn)
set(_velmora_opencv_required VelmoraOpenCV_INCLUDE_DIR)
foreach(_module IN LISTS _velmora_opencv_modules)
    find_library(VelmoraOpenCV_${_module}_LIBRARY NAMES opencv_${_module})
    list(APPEND _velmora_opencv_required VelmoraOpenCV_${_module}_LIBRARY)
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(VelmoraOpenCV REQUIRED_VARS ${_velmora_opencv_required})

if(VelmoraOpenCV_FOUND)
    foreach(_module IN LISTS _velmora_opencv_modules)
        if(NOT TARGET VelmoraOpenCV::${_module})
            add_library(VelmoraOpenCV::${_module} UNKNOWN IMPORTED)
            set_target_properties(VelmoraOpenCV::${_module} PROPERTIES
                IMPORTED_LOCATION "${VelmoraOpenCV_${_module}_LIBRARY}"
                INTERFACE_INCLUDE_DIRECTORIES "${VelmoraOpenCV_INCLUDE_DIR}")
        endif()
    endforeach()
    set_property(TARGET VelmoraOpenCV::imgproc APPEND PROPERTY INTERFACE_LINK_LIBRARIES VelmoraOpenCV::core)
    set_property(TARGET VelmoraOpenCV::dnn APPEND PROPERTY INTERFACE_LINK_LIBRARIES VelmoraOpenCV::imgproc)
endif()
mark_as_advanced(VelmoraOpenCV_INCLUDE_DIR)
