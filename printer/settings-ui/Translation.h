// The translation context of the settings pages and the job dialogs.
#pragma once

#include <QCoreApplication>

namespace scrivex::settings {

class ScrivexSettings {
    Q_DECLARE_TR_FUNCTIONS(ScrivexSettings)
};

}  // namespace scrivex::settings
