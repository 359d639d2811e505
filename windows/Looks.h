// The eight looks: Qt style sheets embedded as looks/style_0 .. looks/style_7, the Look menu
// that offers the first seven, and the look file that brings the chosen look back at start.
#pragma once

#include <QAction>
#include <QPointer>
#include <QString>

#include <array>

constexpr int LookCount = 8;
constexpr int MenuLookCount = 7;

// The Look menu's items by look number; slot 7 stays empty. A destroyed item reads as null.
extern std::array<QPointer<QAction>, LookCount> LookItems;
// A look file longer than this holds no look number.
constexpr qsizetype LookFileLimitBytes = 64;

// Documents/TARKO/style.txt
QString look_file_path();

// Makes the named look (for example "Style_3"; names compare without regard to case) the
// style of the whole application, open windows and later ones alike. A name without a look
// changes nothing. Reports whether the look was applied; a loaded look is kept for reuse.
bool apply_style_resource(const QString& name);

// The items "0" to "6" under the main window's Look menu, kept in LookItems.
void create_look_menu_items();
// Applies the look the look file names; look 0 when the file is missing, unreadable or
// holds no decimal number.
void load_saved_look();
// Replaces the look file's content with n in decimal. The file is written whole or not at
// all: a failed write keeps the old content and raises EditorError.
void write_look_file(int n);
