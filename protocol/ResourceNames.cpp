/*
 * Folds A to Z to lower case, and gives nothing for an empty name or any character besides
 * letters, digits and underscore.
 */
#include "protocol/ResourceNames.h"

std::optional<QString> stored_resource_name(const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  QString folded = name;
  for (QChar& c : folded) {
    if (c >= 'A' && c <= 'Z') c = QChar(c.unicode() + ('a' - 'A'));
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
  }
  return folded;
}
