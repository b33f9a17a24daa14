// Actions whose real code has not landed yet; each owner deletes its stubs.
#include "app/filelist.h"
#include "app/names.h"
#include "app/settings.h"

void editPictureName(PictureKind) {}
void editDirectory(PictureKind) {}
void loadSettings() {}
void saveSettings() {}
void listPictureFiles(std::string_view, std::string_view, std::string_view, std::uint32_t) {}
