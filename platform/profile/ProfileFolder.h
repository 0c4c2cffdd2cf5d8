#pragma once

#include <QString>

namespace kesh {

// Where a profile folder lives: the folder the program was given (command line), else the
// folder named by overrideVariable, else relativePath under the XDG base directory named by
// xdgVariable (homeFallback under the home folder when that is unset or relative).
QString resolveProfileFolder(const QString& explicitFolder, const char* overrideVariable,
                             const char* xdgVariable, const char* homeFallback,
                             const QString& relativePath);

// Creates folder and its missing parents, each readable by the user only. True when the folder
// exists afterwards.
bool makePrivateFolder(const QString& folder);

} // namespace kesh
