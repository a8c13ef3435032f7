# Makes the Debian package from an install of the build (cmake -P; see CMakeLists.txt here).
# In: BUILD_DIR, WORK_DIR (holds debian/control), CHANGELOG, MAINTAINER_SCRIPTS (folder),
# TRIGGERS, VERSION, PRIVATE_LIBDIR, OUTPUT.
cmake_minimum_required(VERSION 3.25)

# Where dpkg's tools expect the files of the binary package "vorna".
set(stage ${WORK_DIR}/debian/vorna)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage})

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK_DIR} RESULT_VARIABLE status
                  OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${output}")
  endif()
  # Warnings of dpkg's tools are worth seeing; the install's file list is not.
  string(REGEX MATCHALL "[^\n]*warning[^\n]*" warnings "${output}")
  foreach(warning IN LISTS warnings)
    message(WARNING "${warning}")
  endforeach()
endfunction()

# The install rules decide the contents; programs are stripped on the way.
run(${CMAKE_COMMAND} -E env DESTDIR=${stage}
    ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr --strip)
# Whatever the builder's umask, the package carries 0755 folders and 0644 / 0755 files.
run(chmod -R u=rwX,go=rX ${stage})

# Depends is worked out from the ELF files themselves.
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(SORT staged)
set(elf_files)
foreach(path IN LISTS staged)
  if(NOT IS_SYMLINK ${stage}/${path})
    file(READ ${stage}/${path} magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND elf_files debian/vorna/${path})
    endif()
  endif()
endforeach()
if(NOT elf_files)
  message(FATAL_ERROR "the install holds no program")
endif()
# As Debian's own packages: no compiler comments or notes beyond the build id.
run(strip --remove-section=.comment --remove-section=.note ${elf_files})
file(COPY_FILE ${CHANGELOG} ${WORK_DIR}/debian/changelog)
file(REMOVE ${WORK_DIR}/debian/substvars ${WORK_DIR}/debian/files)
# DEBIAN/ marks the package root for dpkg-shlibdeps.
file(MAKE_DIRECTORY ${stage}/DEBIAN)
run(dpkg-shlibdeps -Tdebian/substvars -ldebian/vorna/usr/${PRIVATE_LIBDIR} ${elf_files})
run(dpkg-gencontrol -pvorna -v${VERSION} -Pdebian/vorna -Tdebian/substvars -fdebian/files)

# md5sums of every regular file, as dpkg itself would list them.
set(sums "")
foreach(path IN LISTS staged)
  if(NOT IS_SYMLINK ${stage}/${path})
    file(MD5 ${stage}/${path} sum)
    string(APPEND sums "${sum}  ${path}\n")
  endif()
endforeach()
file(WRITE ${stage}/DEBIAN/md5sums "${sums}")
run(chmod 0644 ${stage}/DEBIAN/control ${stage}/DEBIAN/md5sums)
foreach(script postinst postrm)
  file(COPY ${MAINTAINER_SCRIPTS}/${script} DESTINATION ${stage}/DEBIAN
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
endforeach()

# The file trigger that decides about the AppArmor profile again (see postinst).
file(COPY ${TRIGGERS} DESTINATION ${stage}/DEBIAN
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

file(REMOVE ${OUTPUT})
run(dpkg-deb --root-owner-group -Zxz --build ${stage} ${OUTPUT})
