// The error-report offer after a crash: dialog 199 asks the user, and only "Send Error Report"
// mails the attached files (the log as ".txt", the dump) to the maker's support address. The
// dialog is shown through FrameworkPlatform, so tests answer it without a window.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

constexpr int kCrashReportDialogId = 199;
constexpr int kDontSendButtonId = 200;
constexpr int kSendReportButtonId = 202;

INT_PTR CALLBACK CrashReportDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shows the dialog and mails the report when the user agrees; never returns (exit code 1).
[[noreturn]] void ShowCrashReportDialog(const std::vector<std::string>& attachmentPaths, const std::string& senderName);
// ShowCrashReportDialog without the end of the process: true when the mail left. The date is
// stamped (g_ReportStampCallback) only after the server accepted the mail.
bool OfferCrashReport(const std::vector<std::string>& attachmentPaths, const std::string& senderName);

// The attachment name of a path: the part after its last "\", an extension of exactly ".log"
// replaced by ".txt".
std::string ReportAttachmentName(const std::string& path);
// The sender's display name: senderName, or the fixed prefix and the time in seconds.
std::string ReportSenderName(const std::string& senderName, unsigned long long secondsSince1970);
