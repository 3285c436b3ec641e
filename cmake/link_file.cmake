# cmake -DFROM=<file> -DTO=<file> -P link_file.cmake
# Build outputs laid out in several driver folders share one copy on disk
# (the sanitised plug-ins are tens of megabytes each): a hard link where the
# file system allows it, else a copy.
get_filename_component(_dir "${TO}" DIRECTORY)
file(MAKE_DIRECTORY "${_dir}")
file(CREATE_LINK "${FROM}" "${TO}" COPY_ON_ERROR)
