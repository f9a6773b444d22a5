# The logo picture and its decoder: the static library dat_logo.
# Included from app/CMakeLists.txt with include(logo.cmake). Links to nothing; pure standard C++.
#   app/gif_image.h  DecodeGif
#   app/logo.h       LogoGif, the bytes of assets/logo.gif, embedded at build time
set(DAT_LOGO_GIF ${PROJECT_SOURCE_DIR}/assets/logo.gif)
set(DAT_LOGO_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated)
set(DAT_LOGO_CPP ${DAT_LOGO_GENERATED}/logo_gif.cpp)

add_custom_command(
  OUTPUT ${DAT_LOGO_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DAT_LOGO_GENERATED}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${DAT_LOGO_GIF} -DOUTPUT=${DAT_LOGO_CPP}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_logo.cmake
  DEPENDS ${DAT_LOGO_GIF} ${CMAKE_CURRENT_LIST_DIR}/embed_logo.cmake
  COMMENT "Embedding assets/logo.gif"
  VERBATIM)

add_library(dat_logo STATIC ${CMAKE_CURRENT_LIST_DIR}/gif_image.cpp ${DAT_LOGO_CPP})
target_include_directories(dat_logo PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${DAT_LOGO_GENERATED})
dat_warnings(dat_logo)
