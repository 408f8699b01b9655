// MimeMessage: the error-report mail as a list of text lines (headers, then one base64 part
// per attached file) handed to libcurl line by line, and its SMTP transfer. It reads the files
// it attaches and sends to the server it is given; it never decides whether to send.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct MailSettings;

// RFC 4648 base64 with the standard alphabet and "=" padding, no line breaks.
std::string Base64Encode(const unsigned char* bytes, size_t length);

class MimeMessage
{
public:
    struct Attachment
    {
        std::string name;
        std::vector<std::string> lines;
    };

    MimeMessage();
    ~MimeMessage();
    MimeMessage(const MimeMessage&) = delete;
    MimeMessage& operator=(const MimeMessage&) = delete;

    void SetTo(const std::string& address);
    void SetFrom(const std::string& address, const std::string& displayName);
    void SetSubject(const std::string& text);
    // Reads and encodes the whole file; a file that cannot be read adds nothing. An empty
    // name takes the part of the path after its last "\".
    void AddAttachment(const std::string& path, const std::string& name);

    // The next line of the mail (the body is built before the first one); empty when done.
    std::string NextLine();
    bool HasMoreLines();

    // Sends the mail over SMTP to the configured server; CURLE_OK (0) or curl's error code.
    int Send(const MailSettings& settings);
    static size_t ReadCallback(char* buffer, size_t size, size_t count, void* message);

private:
    void BuildBody();

    void* m_pCurl = nullptr;
    std::string m_strTo;
    std::vector<std::string> m_Lines;
    std::vector<Attachment> m_Attachments;
    size_t m_nReadPosition = 0;
    bool m_bBuilt = false;
};
