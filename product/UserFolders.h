// The user's folders as the desktop names them (XDG base directories and
// user directories), found without a toolkit.
#pragma once

#include <string>

namespace vidora {

// The documents folder: XDG_DOCUMENTS_DIR of "$XDG_CONFIG_HOME/user-dirs.dirs"
// (default "$HOME/.config/user-dirs.dirs") with "$HOME" expanded, else
// "$HOME/Documents".  Empty when HOME is not set: the documents folder cannot
// be found.  The folder may not exist.
std::string XdgDocumentsFolder();

}  // namespace vidora
