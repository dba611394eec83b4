#pragma once
// File names made from data (a meter number in a PDF's name, a proposed export name): only [A-Za-z0-9_.-]
// survives, so a name from a meter or a file can neither leave the chosen folder nor hide as a dot file.

#include <QString>

namespace qorv {

// Every character outside [A-Za-z0-9_.-] becomes "_", and a leading "." gets a "_" in front:
// "../x" gives "_.._x". An empty name stays empty.
QString SafeFileName(const QString& name);

} // namespace qorv
