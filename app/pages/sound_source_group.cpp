/*
 * Builds two drop-down lists from the sound server's sources and ties them to the settings for the
 * recorded and the mixed-in source. Each list has a vector of values that runs parallel to its
 * items, and the exchange turns an item's index into the server's name through it. The lists must
 * therefore be filled before the first exchange, and both parts must change together.
 */
#include "app/pages/sound_source_group.h"

#include <QComboBox>
#include <algorithm>

#include "app/pages/setting_exchange.h"
#include "app/settings_store.h"
#include "resources/catalogue/texts.h"

namespace glimmerbox {

using platform::ui::ControlKind;
using platform::ui::kNoId;

std::vector<platform::ui::ControlSpec> SoundSourceGroup::Controls(int top, int width) {
  // The lists start at 45 and end 5 units inside the frame: for a width of 142 they are 90 wide
  // and reach 135, while the frame ends at 140.
  const int listWidth = width - 52;
  return {
      {kNoId, ControlKind::kGroupBox, texts::kSoundSourceGroup, 0, top, width - 2, 62, 0},
      {kNoId, ControlKind::kStatic, texts::kSoundSourceLabel, 5, top + 13, 40, 10, 0},
      {kSourceList, ControlKind::kDropDownList, "", 45, top + 11, listWidth, 80, 0},
      {kNoId, ControlKind::kStatic, texts::kSoundMixLabel, 5, top + 29, 40, 10, 0},
      {kMixList, ControlKind::kDropDownList, "", 45, top + 27, listWidth, 80, 0},
      {kRefreshButton, ControlKind::kPushButton, texts::kSoundSourceRefresh, width - 57, top + 44,
       50, 13, 0},
  };
}

SoundSourceGroup::SoundSourceGroup(platform::ui::Dialog& page_) : page(page_) {
  page.OnCommand(kSourceList, [this] { EnableMixList(); });
  page.OnCommand(kRefreshButton, [this] {
    // What is chosen now stays chosen in the new lists.
    page.UpdateData(true);
    // Refilling marks missing sources by the stored choice and clears the selection, so the
    // controls are saved before it and shown again after it.
    ListSources();
    page.UpdateData(false);
  });
}

void SoundSourceGroup::ListSources() {
  sources = platform::audio::ListServerSources();
  FillList(kSourceList, texts::kSoundSourceDefault, Settings().SoundSource, sourceValues);
  FillList(kMixList, texts::kSoundMixNone, Settings().SoundMixSource, mixValues);
}

void SoundSourceGroup::FillList(int id, const char* firstItem, const std::string& chosen,
                                std::vector<std::string>& values) {
  QComboBox* list = page.ComboBox(id);
  if (list == nullptr) return;
  list->clear();
  // The empty value belongs to the first item and keeps indexes and items in step.
  values.assign(1, std::string());
  list->addItem(QString::fromUtf8(firstItem));
  for (const auto& source : sources) {
    values.push_back(source.name);
    list->addItem(
        QString::fromStdString(source.description.empty() ? source.name : source.description));
    // Two outputs may share a description; the server's name tells them apart.
    list->setItemData(list->count() - 1, QString::fromStdString(source.name), Qt::ToolTipRole);
  }
  // Without this extra item an absent source would be shown as item 0, and the next save would
  // replace it with the empty text. With sources a and b and the choice c, the values are empty,
  // a, b, c.
  if (!chosen.empty() && std::find(values.begin(), values.end(), chosen) == values.end()) {
    values.push_back(chosen);
    list->addItem(QString::fromStdString(texts::Fill(texts::kSoundSourceNotFound, chosen)));
  }
}

void SoundSourceGroup::Exchange(platform::ui::DataExchange& dx) {
  ExchangeChoice(dx, kSourceList, sourceValues, setting::kSoundSource);
  ExchangeChoice(dx, kMixList, mixValues, setting::kSoundMixSource);
  if (!dx.saving()) EnableMixList();
}

void SoundSourceGroup::EnableMixList() {
  const QComboBox* list = page.ComboBox(kSourceList);
  // Index 0 is the default source and -1 no selection; both leave the mix list disabled.
  if (QWidget* mix = page.Control(kMixList))
    mix->setEnabled(list != nullptr && list->currentIndex() > 0);
}

}  // namespace glimmerbox
