/*
 * Shows the crash-report dialog and mails the report when the user agrees. CrashReportDialogProc
 * centres the dialog and ends it with the Send or Don't Send button id. OfferCrashReport shows it
 * through the framework platform, builds the sender and the MIME mail from the mail settings,
 * attaches each file under its report name and calls g_ReportStampCallback only after a successful
 * send. ShowCrashReportDialog runs that offer and then exits with code 1.
 */
#include "CrashReportDialog.h"

#include "CrashHandler.h"
#include "Log.h"
#include "MimeMessage.h"
#include "ServiceSettings.h"
#include "d3dapp/FrameworkPlatform.h"

#include <ctime>

namespace {

// Start of the generated sender name when the caller gives none.
const char kAnonymousSenderPrefix[] = "crashreport";

} // namespace

INT_PTR CALLBACK CrashReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: {
        RECT bounds;
        GetWindowRect(dialog, &bounds);
        const int width = bounds.right - bounds.left;
        const int height = bounds.bottom - bounds.top;
        // Centres the dialog on the primary screen: for example, a 1920-wide screen and a 400-wide
        // dialog give x = 760.
        SetWindowPos(dialog, nullptr, GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2,
                     GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    case WM_COMMAND:
        // Escape (IDCANCEL) and closing the window both count as Don't Send, so only the Send
        // button leads to a mail.
        if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == kDontSendButtonId)
            EndDialog(dialog, kDontSendButtonId);
        else if (LOWORD(wParam) == kSendReportButtonId)
            EndDialog(dialog, kSendReportButtonId);
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, kDontSendButtonId);
        return TRUE;
    default:
        return FALSE;
    }
}

std::string ReportAttachmentName(const std::string& path)
{
    // Without a backslash, npos + 1 wraps to 0 and the whole string is kept. For example,
    // "C:\logs\app.log" becomes "app.txt".
    std::string name = path.substr(path.find_last_of('\\') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".log") == 0)
        name.replace(dot, std::string::npos, ".txt");
    return name;
}

std::string ReportSenderName(const std::string& senderName, unsigned long long secondsSince1970)
{
    if (!senderName.empty())
        return senderName;
    // The seconds are cut to 32 bits before formatting, so 42 seconds gives "crashreport42".
    return kAnonymousSenderPrefix + std::to_string(static_cast<unsigned>(secondsSince1970));
}

bool OfferCrashReport(const std::vector<std::string>& attachmentPaths, const std::string& senderName)
{
    const INT_PTR answer = GetFrameworkPlatform().ShowDialog(GetModuleHandleA(nullptr),
                                                              MAKEINTRESOURCEA(kCrashReportDialogId),
                                                              &CrashReportDialogProc);
    if (answer != kSendReportButtonId)
        return false;

    const std::string name = ReportSenderName(senderName, static_cast<unsigned long long>(std::time(nullptr)));
    // Spaces are replaced only in the address's local part; the display name keeps them.
    std::string local = name;
    for (char& c : local) {
        if (c == ' ')
            c = '_';
    }

    const MailSettings settings = ReadMailSettings();
    MimeMessage message;
    message.SetTo(settings.address);
    message.SetFrom(local + "@" + settings.domain, name);
    message.SetSubject("Crash report data");
    for (const std::string& path : attachmentPaths)
        message.AddAttachment(path, ReportAttachmentName(path));
    // Any nonzero result is a failure, and no stamp is written, so a later crash can offer a
    // report again the same day.
    if (message.Send(settings) != 0)
        return false;
    if (g_ReportStampCallback)
        g_ReportStampCallback();
    return true;
}

void ShowCrashReportDialog(const std::vector<std::string>& attachmentPaths, const std::string& senderName)
{
    OfferCrashReport(attachmentPaths, senderName);
    ExitProcess(1);
}
