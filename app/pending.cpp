// Actions whose real code has not landed yet; each owner deletes its stubs.
#include "app/filelist.h"
#include "app/names.h"
#include "app/settings.h"

