// The process-wide text log: LogPrintf stamps every line with the local time and hands the
// text to a CLog; g_Log keeps the newest few megabytes of its text in memory (for error reports)
// and, once opened, appends every text to a file flushed after every write. Safe from any thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

class CLog
{
public:
    virtual ~CLog() = default;

    virtual bool Write(const char* text) = 0;
    virtual bool Close();
    // The text written so far, or its newest part (empty for a log that keeps none).
    virtual std::string GetText();
    // The full path of the log file; empty until opened.
    virtual std::string GetName();

    bool m_bAtLineStart = true;
    bool m_bFileOpen = false;
    std::string m_strName;
};

class CLogFile : public CLog
{
public:
    CLogFile();
    ~CLogFile() override;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // The most text kept in memory: past it the oldest lines are dropped from memory (never from
    // the file), a quarter of the bound at a time.
    static constexpr std::size_t kKeptTextBytes = 4u << 20;

    // Empties or creates the file at path; texts logged before stay in memory only.
    bool Open(const char* path);

    bool Write(const char* text) override;
    bool Close() override;
    std::string GetText() override;
    std::string GetName() override;
    // A mark for GetTextSince: the bytes the in-memory text has received so far, those since
    // dropped from its front included.
    std::size_t GetTextEnd();
    // The text received after the mark that memory still holds.
    std::string GetTextSince(std::size_t mark);
    // -1: unlimited; n > 0: n further texts, then logging is suspended (the last texts kept);
    // setting -1 again writes the kept texts.
    virtual void SetMaxLines(int maxLines);

private:
    void Append(const std::string& text);
    void DropOldestText();

    std::FILE* m_pFile = nullptr;
    std::string m_strText;
    // Bytes dropped from the front of m_strText.
    std::size_t m_nDroppedBytes = 0;
    int m_nLineBudget = -1;
    int m_nKeptLimit = 10;
    std::deque<std::string> m_KeptTexts;
    std::mutex m_Mutex;
};

// Forwards texts reported by outside code into another log.
class CExternLog : public CLogFile
{
public:
    explicit CExternLog(CLog* target) : m_pTarget(target) {}

    // The three leading arguments of the outside callback carry nothing we use.
    void Print(int, int, int, const char* text);

private:
    CLog* m_pTarget;
};

extern CLogFile g_Log;
extern CExternLog g_ExternLog;

// Formats, stamps and writes one text; returns the log's Write result. By convention the
// text ends with "\n"; without it the next text continues the same line, unstamped.
bool LogPrintf(CLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Stamps the LogPrintf buffer in place: the local time at line start and after every inner
// "\n". Returns true when the text ended with "\n". Callers must hold the LogPrintf lock.
bool PrefixLogLines(bool atLineStart);

// printf-style formatting; a result that is empty, fails or exceeds 4090 characters yields "".
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into the next of ten rotating static buffers; a result stays valid for nine calls.
char* FormatToRingBuffer(const char* format, ...) __attribute__((format(printf, 1, 2)));
void FreeFormatRingBuffers();
