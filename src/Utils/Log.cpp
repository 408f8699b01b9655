/*
 * LogPrintf formats into one shared buffer under a mutex and stamps the start of each line with
 * the local time. It then passes the text to the log's Write. CLogFile keeps a bounded copy of the
 * written text in memory and appends it to an optional file, flushed on every write. A line budget
 * decides whether text is written or held aside in a capped queue until SetMaxLines(-1) replays
 * it. FormatString and FormatToRingBuffer format text outside the log; the ring variant uses ten
 * rotating heap buffers.
 */
#include "Log.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kLogBufferSize = 14997;   // the formatted text is at most 14,996 characters
constexpr size_t kFormatStringSize = 4096; // FormatString's buffer
constexpr int kFormatStringLimit = 4090;   // longest text FormatString returns
// A pointer from FormatToRingBuffer stays intact until ten later calls come back around to its
// slot.
constexpr size_t kRingBuffers = 10;
constexpr size_t kRingBufferSize = 15000;

const char kMaxLinesWarning[] = "WARNING! Maximum lines count was reached. Logging was suspended.\n";

char g_LogBuffer[kLogBufferSize];
// Serialises LogPrintf: formatting into the shared buffer, stamping and writing.
std::mutex g_LogPrintfMutex;

struct FormatRing
{
    std::vector<char*> buffers;
    size_t position = 0;
    std::mutex mutex;
    // Frees the ring's buffers during static destruction.
    ~FormatRing() { FreeFormatRingBuffers(); }
};
FormatRing g_Ring;

} // namespace

// Constructed before the statics of other files, so that their constructors may log.
CExternLog g_ExternLog __attribute__((init_priority(200)))(&g_Log);
CLogFile g_Log __attribute__((init_priority(200)));

bool CLog::Close()
{
    return true;
}

std::string CLog::GetText()
{
    return std::string();
}

std::string CLog::GetName()
{
    return m_strName;
}

CLogFile::CLogFile() = default;

CLogFile::~CLogFile()
{
    Close();
}

bool CLogFile::Open(const char* path)
{
    std::FILE* file = std::fopen(path, "w+");
    if (!file)
        return false;

    // The file is opened before the lock is taken; only replacing the old file happens under the
    // lock.
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_pFile)
        std::fclose(m_pFile);
    m_pFile = file;
    m_bFileOpen = true;
    std::vector<char> full(65535);
    const DWORD len = GetFullPathNameA(path, static_cast<DWORD>(full.size()), full.data(), nullptr);
    // The full path is used when it fits the buffer. GetFullPathNameA returns 0 on failure, or the
    // size it needs when the buffer is too small, so either case falls back to the path as given.
    m_strName = (len > 0 && len < full.size()) ? std::string(full.data(), len) : std::string(path);
    return true;
}

void CLogFile::Append(const std::string& text)
{
    m_strText += text;
    // The in-memory copy is trimmed whenever it passes kKeptTextBytes.
    if (m_strText.size() > kKeptTextBytes)
        DropOldestText();
    if (m_bFileOpen && m_pFile) {
        std::fwrite(text.data(), 1, text.size(), m_pFile);
        // Flushing on each write keeps the file complete up to the last line if the process ends.
        std::fflush(m_pFile);
    }
}

// Keeps the newest three quarters of the bound, from the first line that begins in them (cut
// where the bound falls when no line does): a trim moves at most that much text and follows at
// least a quarter of the bound of new text, so keeping the log costs time in step with its size.
void CLogFile::DropOldestText()
{
    // With a bound of 1,000 and 1,100 bytes of text, keep is 750, so the cut starts at 350. It
    // then moves past the first newline at or after byte 349.
    const std::size_t keep = kKeptTextBytes - kKeptTextBytes / 4;
    std::size_t cut = m_strText.size() - keep;
    // The search starts at cut - 1, so a newline right before the cut leaves the cut where it is.
    const std::size_t lineBreak = m_strText.find('\n', cut - 1);
    if (lineBreak != std::string::npos)
        cut = lineBreak + 1;
    m_strText.erase(0, cut);
    // Counts every trimmed byte, so the offsets from GetTextEnd stay absolute across trims.
    m_nDroppedBytes += cut;
}

bool CLogFile::Write(const char* text)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A negative budget writes without limit and a positive one counts down. At zero, texts are
    // held in the kept queue instead.
    if (m_nLineBudget != 0) {
        Append(text);
        if (m_nLineBudget > 0) {
            // The budget's last line is followed by the warning. The budget then reaches 0, so
            // later texts are held aside.
            const bool wasLast = m_nLineBudget == 1;
            --m_nLineBudget;
            if (wasLast)
                Append(kMaxLinesWarning);
        }
    } else {
        // Only the newest m_nKeptLimit texts are held.
        if (m_KeptTexts.size() >= static_cast<size_t>(m_nKeptLimit))
            m_KeptTexts.pop_front();
        m_KeptTexts.emplace_back(text);
    }
    return true;
}

bool CLogFile::Close()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_bFileOpen && m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    m_bFileOpen = false;
    return true;
}

std::string CLogFile::GetText()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_strText;
}

std::size_t CLogFile::GetTextEnd()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // An absolute offset; pass it to GetTextSince later to get only the text written after it.
    return m_nDroppedBytes + m_strText.size();
}

std::string CLogFile::GetTextSince(std::size_t mark)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // A mark inside the trimmed part returns all kept text. For example, with 500 bytes dropped
    // and 300 kept, mark 600 returns the text from byte 100 on.
    if (mark <= m_nDroppedBytes)
        return m_strText;
    const std::size_t from = mark - m_nDroppedBytes;
    return from < m_strText.size() ? m_strText.substr(from) : std::string();
}

std::string CLogFile::GetName()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_strName;
}

void CLogFile::SetMaxLines(int maxLines)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_nLineBudget = maxLines;
    // Only -1 replays the held texts, in order, into the log; any other value only sets the
    // budget.
    if (maxLines == -1) {
        for (const std::string& text : m_KeptTexts)
            Append(text);
        m_KeptTexts.clear();
    }
}

void CExternLog::Print(int, int, int, const char* text)
{
    // Outside text is data, never a format.
    LogPrintf(m_pTarget, "%s", text ? text : "");
}

// Rewrites g_LogBuffer in place, with a time stamp at the start (when atLineStart) and after each
// inner newline. It returns whether the text ended with a newline, so the next message knows
// whether to start with a stamp. Callers hold g_LogPrintfMutex.
bool PrefixLogLines(bool atLineStart)
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[32];
    // Gives "hh:mm:ss:mmmm - ", with the milliseconds padded to four digits.
    std::snprintf(stamp, sizeof stamp, "%02u:%02u:%02u:%04u - ", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);

    std::string out;
    out.reserve(std::strlen(g_LogBuffer) + 64);
    if (atLineStart)
        out += stamp;
    bool endsWithNewline = false;
    for (const char* p = g_LogBuffer; *p; ++p) {
        out += *p;
        if (*p == '\n') {
            // No stamp follows the final newline; the next message adds it through atLineStart.
            if (p[1] == '\0') {
                endsWithNewline = true;
                break;
            }
            out += stamp;
        }
    }
    // The stamps lengthen the text, so a long message with many lines may lose its tail here.
    const size_t len = std::min(out.size(), kLogBufferSize - 1);
    std::memcpy(g_LogBuffer, out.data(), len);
    g_LogBuffer[len] = '\0';
    return endsWithNewline;
}

bool LogPrintf(CLog* log, const char* format, ...)
{
    if (!log)
        return false;
    // The lock covers the shared buffer and the log's line-start flag.
    std::lock_guard<std::mutex> lock(g_LogPrintfMutex);
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(g_LogBuffer, kLogBufferSize, format, args);
    va_end(args);
    // vsnprintf returns a negative value on an encoding error; the message then becomes empty.
    if (n < 0)
        g_LogBuffer[0] = '\0';
    log->m_bAtLineStart = PrefixLogLines(log->m_bAtLineStart);
    return log->Write(g_LogBuffer);
}

std::string FormatString(const char* format, ...)
{
    char buffer[kFormatStringSize] = {};
    va_list args;
    va_start(args, format);
    // Writing at most 4,091 bytes means n > 4090 signals truncation. Truncated, empty or failed
    // results all return an empty string.
    const int n = std::vsnprintf(buffer, kFormatStringLimit + 1, format, args);
    va_end(args);
    if (n <= 0 || n > kFormatStringLimit)
        return std::string();
    return std::string(buffer, static_cast<size_t>(n));
}

char* FormatToRingBuffer(const char* format, ...)
{
    std::lock_guard<std::mutex> lock(g_Ring.mutex);
    // The buffers are allocated on first use, and again after FreeFormatRingBuffers.
    if (g_Ring.buffers.empty()) {
        for (size_t i = 0; i < kRingBuffers; ++i)
            g_Ring.buffers.push_back(new char[kRingBufferSize]());
    }
    char* buffer = g_Ring.buffers[g_Ring.position];
    g_Ring.position = (g_Ring.position + 1) % kRingBuffers;
    va_list args;
    va_start(args, format);
    // kLogBufferSize is below kRingBufferSize, so the formatted text fits its buffer.
    const int n = std::vsnprintf(buffer, kLogBufferSize, format, args);
    va_end(args);
    if (n < 0)
        buffer[0] = '\0';
    return buffer;
}

void FreeFormatRingBuffers()
{
    std::lock_guard<std::mutex> lock(g_Ring.mutex);
    // Every pointer handed out earlier is invalid after this.
    for (char* buffer : g_Ring.buffers)
        delete[] buffer;
    g_Ring.buffers.clear();
    g_Ring.position = 0;
}
