// Serves fuzz input as catalogue resources: the parsers load their text by resource name,
// so the input is placed under :/catalogue/ as an in-memory resource tree of our own.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

// Replaces the files served before with these (lower-case names of a-z, 0-9 and "_").
void serve_catalogue_files(const std::vector<std::pair<QString, QByteArray>>& files);
