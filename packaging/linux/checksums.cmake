# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS), before it moves them to
# CPACK_OUTPUT_FILE_PREFIX: writes SHA256SUMS there, a line per package as sha256sum writes it,
# so that `sha256sum -c SHA256SUMS` beside the packages checks them.
set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 ${package} sum)
  get_filename_component(name ${package} NAME)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${CPACK_OUTPUT_FILE_PREFIX}/SHA256SUMS "${sums}")
