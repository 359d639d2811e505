// Named data resources are found with A to Z folded to lower case. Stored names hold only
// lower-case letters, digits and "_", so a name of anything else finds nothing and can never
// reach outside its folder of resources.
#pragma once

#include <QString>

#include <optional>

// The folded name, or nothing when it is empty or holds another character.
std::optional<QString> stored_resource_name(const QString& name);
