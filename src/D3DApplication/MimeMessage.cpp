/*
 * Builds an e-mail with base64 attachments as a list of text lines and uploads it over SMTP with
 * libcurl. The setters append header lines at once, in call order. The attachment part is appended
 * once, on the first NextLine or HasMoreLines, so every header and attachment must be added before
 * reading starts. curl pulls the lines through ReadCallback one per call, and Send makes a fresh
 * curl handle and frees it when the transfer ends.
 */
#include "MimeMessage.h"

#include "Log.h"
#include "ServiceSettings.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

const char kBoundary[] = "cd42448edf10bca4640bc7d6365e1961";
constexpr size_t kLineLength = 72;

} // namespace

std::string Base64Encode(const unsigned char* bytes, size_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four output characters per started group of three bytes, so 5 input bytes reserve 8
    // characters.
    text.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        const size_t left = length - i;
        // A short last group is padded: the two bytes "Ma" give "TWE=", and a single byte gives
        // two characters and "==".
        const unsigned value = (bytes[i] << 16) | (left > 1 ? bytes[i + 1] << 8 : 0) | (left > 2 ? bytes[i + 2] : 0);
        text += kAlphabet[(value >> 18) & 63];
        text += kAlphabet[(value >> 12) & 63];
        text += left > 1 ? kAlphabet[(value >> 6) & 63] : '=';
        text += left > 2 ? kAlphabet[value & 63] : '=';
    }
    return text;
}

MimeMessage::MimeMessage() = default;

MimeMessage::~MimeMessage()
{
    if (m_pCurl)
        curl_easy_cleanup(m_pCurl);
}

void MimeMessage::SetTo(const std::string& address)
{
    m_strTo = address;
    m_Lines.push_back("To: <" + address + ">\r\n");
}

void MimeMessage::SetFrom(const std::string& address, const std::string& displayName)
{
    m_Lines.push_back("From: " + displayName + " <" + address + ">\r\n");
}

void MimeMessage::SetSubject(const std::string& text)
{
    m_Lines.push_back("Subject: " + text + "\r\n");
}

void MimeMessage::AddAttachment(const std::string& path, const std::string& name)
{
    std::ifstream file(path, std::ios::binary);
    // An unreadable file is skipped without an attachment or a log entry.
    if (!file)
        return;
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string encoded = Base64Encode(reinterpret_cast<const unsigned char*>(data.data()), data.size());

    Attachment attachment;
    // Without a name, the part after the last backslash is used. With no backslash at all,
    // find_last_of gives npos, npos+1 wraps to 0, and the whole path is kept.
    attachment.name = name.empty() ? path.substr(path.find_last_of('\\') + 1) : name;
    // The base64 text is cut into lines of 72 characters, each ending in CRLF.
    for (size_t at = 0; at < encoded.size(); at += kLineLength)
        attachment.lines.push_back(encoded.substr(at, kLineLength) + "\r\n");
    m_Attachments.push_back(std::move(attachment));
}

void MimeMessage::BuildBody()
{
    // The flag is set first so the body is appended exactly once, however often reading is
    // attempted.
    m_bBuilt = true;
    // The multipart wrapper and its boundaries appear only with two or more attachments; a single
    // attachment puts its part headers straight after the message headers.
    const bool multipart = m_Attachments.size() > 1;
    const std::string boundary = std::string("==") + kBoundary + "==";
    if (multipart)
        m_Lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n");
    for (const Attachment& attachment : m_Attachments) {
        if (multipart)
            m_Lines.push_back("--" + boundary + "\r\n");
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.name + "\"\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.name + "\"\r\n\r\n");
        m_Lines.insert(m_Lines.end(), attachment.lines.begin(), attachment.lines.end());
        m_Lines.push_back("\r\n\r\n");
    }
    if (multipart)
        m_Lines.push_back("--" + boundary + "--\r\n");
}

std::string MimeMessage::NextLine()
{
    if (!m_bBuilt)
        BuildBody();
    if (m_nReadPosition >= m_Lines.size())
        return std::string();
    return m_Lines[m_nReadPosition++];
}

bool MimeMessage::HasMoreLines()
{
    if (!m_bBuilt)
        BuildBody();
    return m_nReadPosition < m_Lines.size();
}

size_t MimeMessage::ReadCallback(char* buffer, size_t size, size_t count, void* message)
{
    auto* self = static_cast<MimeMessage*>(message);
    // Returning 0 tells curl the upload is over.
    if (size == 0 || count == 0 || !self->HasMoreLines())
        return 0;
    const std::string line = self->NextLine();
    // Each call hands curl at most one line, cut to the buffer size curl offers.
    const size_t bytes = std::min(line.size(), size * count);
    std::memcpy(buffer, line.data(), bytes);
    return bytes;
}

int MimeMessage::Send(const MailSettings& settings)
{
    if (!m_pCurl)
        m_pCurl = curl_easy_init();
    if (!m_pCurl) {
        LogPrintf(&g_Log, "MimeMessage::Send error: curl_easy_init failed\n");
        return CURLE_FAILED_INIT;
    }
    // The URL is formed only from a checked host and port, and curl may speak nothing but SMTP.
    const std::string url = "smtp://" + settings.host + ":" + std::to_string(settings.port);
    const std::string envelope = "<" + m_strTo + ">";
    // The recipient list is built for each send and freed after the transfer.
    curl_slist* recipients = curl_slist_append(nullptr, envelope.c_str());
    curl_easy_setopt(m_pCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(m_pCurl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Encryption is attempted, but the mail still goes out in plain text if the server offers
    // none; when encryption is used, the peer certificate and the host name are checked.
    curl_easy_setopt(m_pCurl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(m_pCurl, CURLOPT_MAIL_FROM, envelope.c_str());
    curl_easy_setopt(m_pCurl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(m_pCurl, CURLOPT_READFUNCTION, &MimeMessage::ReadCallback);
    curl_easy_setopt(m_pCurl, CURLOPT_READDATA, this);
    curl_easy_setopt(m_pCurl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_pCurl, CURLOPT_CONNECTTIMEOUT, 30L);
    const CURLcode result = curl_easy_perform(m_pCurl);
    if (result != CURLE_OK)
        LogPrintf(&g_Log, "MimeMessage::Send error: curl_easy_perform to %s returned %s\n", url.c_str(),
                  curl_easy_strerror(result));
    curl_slist_free_all(recipients);
    // The handle is cleaned up and cleared after every send, so each Send starts from a new
    // curl_easy_init.
    curl_easy_cleanup(m_pCurl);
    m_pCurl = nullptr;
    return result;
}
