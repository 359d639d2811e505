/*
 * Builds the seven category items and sends each list click to that category's handler. Each
 * handler clears the effect list, loads that category's resource text and refills the list from
 * ResourceLines. Clicking an effect records SelectedEffectName, enables the pedal buttons only
 * when it equals PedalEffectName, and reopens the parameter window sized to NumParams.
 * CurrentCategory, set by every category click, later decides whether Load IR is enabled.
 */
#include "windows/CategoryLists.h"

#include "platform/DesktopServices.h"
#include "platform/Guard.h"
#include "protocol/Catalogue.h"
#include "protocol/ParameterModel.h"
#include "windows/Console.h"
#include "windows/FXParameters.h"
#include "windows/MainState.h"
#include "windows/main.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>

const std::array<QString, CategoryCount> CategoryNames = {"Gain",    "Modulation",       "Synthesis", "Filter",
                                                          "Dynamic", "Impulse Response", "Other"};
std::array<QListWidgetItem*, CategoryCount> CategoryItems = {};

namespace {

using CategoryHandler = void (TformMain::*)();

// The click handler bound to each category item, by the item's index.
std::array<CategoryHandler, CategoryCount> CategoryClickHandlers = {};

// Used both by lstIRClick and by the Load IR test in effetto_cliccato, so the name that is set and
// the name that is tested cannot differ.
const QString ImpulseResponseCategory = "Impulse Response";

// The list is cleared first because fill_effect_list only appends.
void show_category(const QString& listResource, const QString& category) {
  formMain->lstEffects->clear();
  load_resource_text(listResource);
  fill_effect_list();
  CurrentCategory = category;
}

}  // namespace

void TformMain::create_categories() {
  for (int i = 0; i < CategoryCount; ++i) {
    CategoryItems[i] = new QListWidgetItem(CategoryNames[i]);
    lstCategory->addItem(CategoryItems[i]);
  }
  // The order must follow CategoryNames, because the click lambda pairs items and handlers by
  // index: index 5 is Impulse Response and lstIRClick.
  CategoryClickHandlers = {&TformMain::lstGainClick,    &TformMain::lstModulationClick, &TformMain::lstSynthesisClick,
                           &TformMain::lstFilterClick,  &TformMain::lstDynamicClick,    &TformMain::lstIRClick,
                           &TformMain::lstOtherClick};
  // List items have no click event of their own: the list's click reaches the item's handler.
  connect_guarded(lstCategory, &QListWidget::itemClicked, this, [this](QListWidgetItem* clicked) {
    // A click on an item that is not in CategoryItems matches no index and does nothing.
    for (int i = 0; i < CategoryCount; ++i)
      if (CategoryItems[i] == clicked && CategoryClickHandlers[i]) (this->*CategoryClickHandlers[i])();
  });
}

void TformMain::reset_min_max_array() { reset_min_max_table(); }

void TformMain::lstGainClick() { show_category("gain", "Gain"); }
void TformMain::lstModulationClick() { show_category("modulation", "Modulation"); }
void TformMain::lstSynthesisClick() { show_category("synthesis", "Synthesis"); }
void TformMain::lstFilterClick() { show_category("filter", "Filter"); }
void TformMain::lstDynamicClick() { show_category("dynamic", "Dynamic"); }

void TformMain::lstIRClick() {
  show_category("impulse_response", ImpulseResponseCategory);
  show_message(
      "How to load an impulse response:\r\n"
      "1) Select an IR load algorithm in Impulse Response category\r\n"
      "2) Go to File and click Load IR, choose the desired WAV file\r\n"
      "3) Click UPLOAD SELECTED EFFECT button\r\n"
      "Works best with 48kHz sampling rate at a bitrate of 24 or 32 bit");
}

void TformMain::lstOtherClick() { show_category("other", "Other"); }

void fill_effect_list() {
  for (const QString& line : ResourceLines) formMain->lstEffects->addItem(line);
}

void TformMain::effetto_cliccato(QListWidgetItem* item) {
  // The row comes from currentRow; the clicked item is used only when that row has no item, as
  // with row -1.
  const int index = lstEffects->currentRow();
  print_to_console(QStringLiteral("efx index :%1").arg(index));
  const QListWidgetItem* line = lstEffects->item(index);
  if (!line) line = item;
  SelectedEffectName = line ? line->text() : QString();
  print_to_console("selected effect name: " + SelectedEffectName);
  if (!SelectedEffectName.isEmpty()) btnGetFXInfo->setEnabled(true);
  // Only the pedal's own effect keeps Request available; any other choice disables Request, Assign
  // and Store.
  if (SelectedEffectName == PedalEffectName) {
    ActiveEffectSelected = true;
  } else {
    ActiveEffectSelected = false;
    btnRequest->setEnabled(false);
    btnAssign->setEnabled(false);
    btnStoreSettingsOnPedal->setEnabled(false);
  }
  // NumParams is read after Show, so the height fits the new effect: 24 parameters give 26 rows of
  // RowHeight plus BaseY.
  if (formFXParameters->Visible()) formFXParameters->Close();
  formFXParameters->move(Left() + Width(), Top());
  formFXParameters->Show();
  formFXParameters->setCaption(SelectedEffectName);
  formFXParameters->setHeight(static_cast<int>(NumParams + 2) * RowHeight + BaseY);
  if (ActiveEffectSelected) btnRequest->setEnabled(true);
  menuLoadIR->setEnabled(CurrentCategory == ImpulseResponseCategory);
}

void TformMain::move_up_or_down(int key) {
  // The list's own navigation takes the same key afterwards and moves one line more.
  const int row = lstEffects->currentRow();
  if (key == Qt::Key_Up) {
    print_to_console("arrow up pressed");
    if (row > 0) lstEffects->setCurrentRow(row - 1);
  } else if (key == Qt::Key_Down) {
    print_to_console("arrow down pressed");
    if (row < lstEffects->count() - 1) lstEffects->setCurrentRow(row + 1);
  }
}

bool select_effect_in_lists(int category) {
  for (qsizetype line = 0; line < ResourceLines.size(); ++line) {
    if (ResourceLines[line] == PedalEffectName) {
      // The line index is used as the lstEffects row, which holds only while lstEffects was filled
      // from the same ResourceLines.
      formMain->lstCategory->setCurrentRow(category);
      formMain->lstEffects->setCurrentRow(static_cast<int>(line));
      return true;
    }
  }
  return false;
}
