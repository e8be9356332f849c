# Third-party libraries, all from Debian's packages (scripts/setup installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(simdjson REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(CLI11 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
# Line editing of the terminal conversation (BSD licence).
pkg_check_modules(LIBEDIT REQUIRED IMPORTED_TARGET libedit)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(IMAGE_CODECS REQUIRED IMPORTED_TARGET libturbojpeg libjpeg libpng)

# Debian's sphinxbase.pc names /usr/include/sphinxbase, which no package ships
# (the headers live under the multiarch folder): keep the folders that exist.
pkg_check_modules(POCKETSPHINX REQUIRED pocketsphinx sphinxbase)
set(velmora_pocketsphinx_includes "")
foreach(dir ${POCKETSPHINX_INCLUDE_DIRS})
  if(EXISTS ${dir})
    list(APPEND velmora_pocketsphinx_includes ${dir})
  endif()
endforeach()
add_library(velmora_pocketsphinx INTERFACE)
target_include_directories(velmora_pocketsphinx SYSTEM INTERFACE ${velmora_pocketsphinx_includes})
target_link_libraries(velmora_pocketsphinx INTERFACE ${POCKETSPHINX_LINK_LIBRARIES})

find_path(LAME_INCLUDE_DIR lame/lame.h REQUIRED)
find_library(LAME_LIBRARY mp3lame REQUIRED)
add_library(velmora_lame INTERFACE)
target_include_directories(velmora_lame SYSTEM INTERFACE ${LAME_INCLUDE_DIR})
target_link_libraries(velmora_lame INTERFACE ${LAME_LIBRARY})

find_path(ESPEAK_NG_INCLUDE_DIR espeak-ng/speak_lib.h REQUIRED)
find_library(ESPEAK_NG_LIBRARY espeak-ng REQUIRED)
add_library(velmora_espeak INTERFACE)
target_include_directories(velmora_espeak SYSTEM INTERFACE ${ESPEAK_NG_INCLUDE_DIR})
target_link_libraries(velmora_espeak INTERFACE ${ESPEAK_NG_LIBRARY})

# Flite reads English in its CMU US voices (each voice a library of its own).
find_path(FLITE_INCLUDE_DIR flite/flite.h REQUIRED)
add_library(velmora_flite INTERFACE)
target_include_directories(velmora_flite SYSTEM INTERFACE ${FLITE_INCLUDE_DIR})
foreach(lib flite_cmu_us_slt flite_cmu_us_rms flite_cmu_us_awb flite_cmu_us_kal flite_cmu_us_kal16
            flite_usenglish flite_cmulex flite)
  find_library(FLITE_${lib}_LIBRARY ${lib} REQUIRED)
  target_link_libraries(velmora_flite INTERFACE ${FLITE_${lib}_LIBRARY})
endforeach()
