# A Debian package of the installed files (cpack -G DEB). The library dependencies come from the
# executable through dpkg-shlibdeps; what it only loads at run time is listed by hand.
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "The Morvane developers")
set(CPACK_PACKAGE_CONTACT "The Morvane developers <morvane@users.noreply.github.com>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/morvane/morvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop tool for trying out a local Ollama server")
# One string; CPack indents each line for the control file's long description.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Morvane lists the models installed on an Ollama server running on this"
    "machine, asks one of them a question and shows the answer as it streams in,"
    "rendered as Markdown beside its raw text. Quick actions, sample questions"
    "and a clipboard watcher compose the questions; an answer can be copied as"
    "Markdown or as a picture. A command-line mode prints the server's version,"
    "its models and the models currently loaded. The window texts are in Chinese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugins (xcb, wayland), its SQLite driver (the experiment library) and its
# own translations at run time, and the Chinese window texts need a CJK font: none shows up among
# the executable's linked libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6sql6-sqlite, qt6-translations-l10n, fonts-wqy-microhei")

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

include(CPack)
