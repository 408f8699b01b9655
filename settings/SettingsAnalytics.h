// The settings dialog's usage analytics: the module's one analytics client, made when the dialog
// opens unless analytics are off or no client id can be had, and the "Settings" screen view
// with the machine's user properties. Hits go to the endpoint the analytics settings name; the
// module never waits for them.
#pragma once

#include <memory>

class CSettingsDlg;
class GoogleAnalytics4;

// The module's analytics client; null while none exists.
std::shared_ptr<GoogleAnalytics4> GetModuleAnalytics();
// Lets the module's client go (its "end" hit goes out).
void ResetModuleAnalytics();
// Makes the module's client (replacing an earlier one) and reports the "Settings" screen view
// with the dialog's monitors; nothing without adapter records, with analytics off or without a
// client id.
void SendSettingsOpenedEvent(CSettingsDlg& dialog);
