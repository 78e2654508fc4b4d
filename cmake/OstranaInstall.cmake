# `cmake --install <build> --prefix P` lays the product out as Linux audio software does: the
# program in P/bin, the VST 2 plug-in in P/lib/vst (where Linux hosts look for VST 2 plug-ins) and
# the shared resources in P/share/ostrana, where the installation-directory lookup of both finds
# them. The test build of the plug-in is never installed.
set(OSTRANA_SHARE_DIR share/ostrana)
if(TARGET OstranaHost)
  install(TARGETS OstranaHost RUNTIME DESTINATION bin)
  # What desktops list the program by: its menu entry and its icon.
  install(FILES ${CMAKE_SOURCE_DIR}/share/ostrana.desktop DESTINATION share/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/share/ostrana.svg DESTINATION share/icons/hicolor/scalable/apps)
endif()
if(TARGET OstranaVst)
  install(TARGETS OstranaVst OstranaVstCore LIBRARY DESTINATION lib/vst)
endif()
# What the build writes into the build folder (the skin generator, and whatever the build adds
# of impulses and reverbs; the factory bank installs itself from tools/bankgen), the user guide
# (docs/userguide) and the defaults of the settings. The build folder's banks/ is the state of
# runs in the build tree, never installed: a first start copies the factory bank instead.
install(DIRECTORY ${CMAKE_BINARY_DIR}/skins/ DESTINATION ${OSTRANA_SHARE_DIR}/skins
  PATTERN .skingen-stamp EXCLUDE)
foreach(folder resources moduleparams impulses reverbs)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/${folder}/ DESTINATION ${OSTRANA_SHARE_DIR}/${folder} OPTIONAL
    PATTERN ".*-stamp" EXCLUDE)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/userguide.pdf DESTINATION ${OSTRANA_SHARE_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/share/options.ini DESTINATION ${OSTRANA_SHARE_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/ostrana)
