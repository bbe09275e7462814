// What the settings pages share: object names by control number, the
// translated texts, the pool's strings as Qt strings and lengths in tenths of
// a millimetre as typed.
#pragma once

#include "printer/interface/PdfDevMode.h"
#include "printer/settings-ui/SettingsRules.h"
#include "printer/settings-ui/Translation.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace scrivex::settings::parts {

// The source text is translated in the ScrivexSettings context at the moment of the call.
inline QString text(const char* source) { return ScrivexSettings::tr(source); }

template <typename W>
W* named(W* widget, int id) {
    // The name is "c" plus the control number, so 1051 gives "c1051", and a widget can be looked
    // up by its number.
    widget->setObjectName(QStringLiteral("c%1").arg(id));
    return widget;
}

inline QLineEdit* edit(int id, int maxLength, QWidget* parent) {
    auto* e = named(new QLineEdit(parent), id);
    e->setMaxLength(maxLength);
    return e;
}

// Both conversions copy UTF-16 code units unchanged. Sizes count code units, so a character
// outside the Basic Multilingual Plane counts as two.
inline QString qstring(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
inline std::u16string u16(const QString& s) { return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())}; }

// The items of a multi-string entry.
inline QStringList listOf(const PdfSettings& s, PoolEntry entry) {
    // The pool holds items that each end in a NUL, and an empty item ends the list. For example,
    // "a\0bc\0\0" gives "a" and "bc". Text after the last NUL is dropped.
    QStringList items;
    const std::u16string all = PoolMultiString(s, entry);
    std::size_t start = 0;
    for (std::size_t at = 0; at < all.size(); ++at) {
        if (all[at] != u'\0') continue;
        if (at == start) break;
        items << qstring(all.substr(start, at - start));
        start = at + 1;
    }
    return items;
}

inline void storeList(PdfSettings& s, PoolEntry entry, const QListWidget* list) {
    std::vector<std::u16string> items;
    // The items go to the pool in the list's order, and an empty widget stores zero items.
    for (int i = 0; i < list->count(); ++i) items.push_back(u16(list->item(i)->text()));
    SetPoolMultiString(s, entry, items.data(), items.size());
}

inline QString tenthsText(std::int32_t tenths) { return QString::fromStdString(millimetresText(tenths)); }
inline std::int32_t tenthsOf(const QLineEdit* e) { return tenthsOfTyped(e->text().toStdString()); }

inline QComboBox* combo(int id, const QStringList& items, QWidget* parent) {
    auto* c = named(new QComboBox(parent), id);
    c->addItems(items);
    return c;
}

inline QStringList downsamplingMethods() {
    return {ScrivexSettings::tr("关闭"), ScrivexSettings::tr("平均向下采样"), ScrivexSettings::tr("向下采样"), ScrivexSettings::tr("双三次向下采样")};
}

}  // namespace scrivex::settings::parts
