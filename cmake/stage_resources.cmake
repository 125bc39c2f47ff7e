# Lays out resources/ beside the executable: resources/app (the stand-in engine project)
# and resources/bin (the stand-in uv), so development runs and tests work without the real engine.
file(MAKE_DIRECTORY ${DEST}/resources/app ${DEST}/resources/bin)
if(EXISTS ${SOURCE}/tests/fixtures/engine)
  file(COPY ${SOURCE}/tests/fixtures/engine/ DESTINATION ${DEST}/resources/app)
endif()
if(EXISTS ${SOURCE}/tests/fixtures/uv)
  file(COPY ${SOURCE}/tests/fixtures/uv DESTINATION ${DEST}/resources/bin
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
