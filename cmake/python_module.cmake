# Decides KELP_BUILD_PYTHON: on when pybind11 and the development files of the interpreter
# are found. Linux x86-64 native builds only; sanitized builds leave it off, since their
# runtime would have to be loaded before the interpreter.
set(kelp_python_default OFF)
set(kelp_python_reason "")
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR CMAKE_CROSSCOMPILING OR
   NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(kelp_python_reason "only native Linux x86-64 builds make it")
elseif(KELP_SANITIZE OR KELP_TSAN OR CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    set(kelp_python_reason "sanitized builds do not make it")
else()
    # The first python3 on PATH may be another interpreter without numpy or pandas: take
    # the system's unless one is named with -DPython3_EXECUTABLE.
    if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
        set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Interpreter of the Python module")
    endif()
    find_package(Python3 COMPONENTS Interpreter Development.Module QUIET)
    if(Python3_FOUND)
        find_package(pybind11 2.6 CONFIG QUIET)
    endif()
    if(Python3_FOUND)
        execute_process(COMMAND ${Python3_EXECUTABLE} -c "import numpy"
                        RESULT_VARIABLE kelp_no_numpy OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(NOT Python3_FOUND)
        set(kelp_python_reason "no Python 3 development files (install python3-dev)")
    elseif(kelp_no_numpy)
        set(kelp_python_reason "${Python3_EXECUTABLE} has no numpy (install python3-numpy)")
    elseif(NOT pybind11_FOUND)
        set(kelp_python_reason "pybind11 not found (install pybind11-dev python3-pybind11)")
    else()
        set(kelp_python_default ON)
    endif()
endif()
option(KELP_BUILD_PYTHON "Build the Python module (pybind11)" ${kelp_python_default})
if(KELP_BUILD_PYTHON)
    if(NOT pybind11_FOUND)
        message(FATAL_ERROR "KELP_BUILD_PYTHON: ${kelp_python_reason}")
    endif()
    # Where the package goes under the install prefix: the interpreter's own platlib,
    # taken relative to its prefix (lib/python3.11/dist-packages on Debian).
    execute_process(
        COMMAND ${Python3_EXECUTABLE} -c
                "import sysconfig, os; print(os.path.relpath(sysconfig.get_path('platlib'), sysconfig.get_path('data')))"
        OUTPUT_VARIABLE kelp_python_site OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(KELP_PYTHON_INSTALL_DIR ${kelp_python_site} CACHE STRING
        "Python package folder under the install prefix")
    message(STATUS "Python module for ${Python3_EXECUTABLE} (${Python3_VERSION}), "
                   "installed to <prefix>/${KELP_PYTHON_INSTALL_DIR}")
else()
    if(kelp_python_reason STREQUAL "")
        set(kelp_python_reason "switched off")
    endif()
    message(STATUS "Python module not built: ${kelp_python_reason}")
endif()
