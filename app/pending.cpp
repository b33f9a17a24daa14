// Actions whose real code has not landed yet; each owner deletes its stubs.
#include "app/filelist.h"
#include "app/names.h"
#include "app/settings.h"
#include "picture/interactive.h"
#include "picture/view.h"

void editPictureName(PictureKind) {}
void editDirectory(PictureKind) {}
void loadSettings() {}
void saveSettings() {}
void listPictureFiles(std::string_view, std::string_view, std::string_view, std::uint32_t) {}
void drawArt(const ArtBuffer&, std::int16_t, std::int16_t) {}
void drawBmp(const BmpBuffer&, std::int16_t, std::int16_t, std::uint16_t, std::uint16_t, bool) {}
void mpicView() {}
void bmpView() {}
void bmpConvert() {}
