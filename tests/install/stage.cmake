# Installs the build into a fresh staging folder: -DBUILD_DIR=... -DSTAGE=...
file(REMOVE_RECURSE ${STAGE})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${STAGE}
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
