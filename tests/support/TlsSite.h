#pragma once
// nginx serving a folder over HTTPS on 127.0.0.1, HTTP/2 offered by ALPN, with the
// certificate of a certificate authority made for the test: the authority and the
// site's certificate are made by openssl at run time in the site's folder, nothing is
// installed in the system. Stopped at the end. Linux only (Running() is false elsewhere).
#include <string>
#include <vector>

namespace testsupport {

class TlsSite {
public:
    explicit TlsSite(const std::string& folder); // serves folder/www
    ~TlsSite();
    TlsSite(const TlsSite&) = delete;
    TlsSite& operator=(const TlsSite&) = delete;

    bool Running() const { return m_running; }
    std::string Url() const; // "https://127.0.0.1:PORT/"
    std::string WwwDir() const { return m_dir + "/www"; }
    // The test authority's certificate (PEM), the one file a client must trust.
    std::string AuthorityFile() const { return m_dir + "/ca.pem"; }
    // One line per answered request: "<connection number> <protocol> <request URI>".
    std::vector<std::string> AccessLog() const;
    std::string ErrorLog() const;

private:
    bool MakeCertificates();
    void WriteConfig();

    std::string m_dir;
    int m_port = 0;
    bool m_running = false;
};

// A port on 127.0.0.1 that was free a moment ago, and whether something listens on one.
int FreeLoopbackPort();
bool LoopbackAnswers(int port);

// nginx run from a folder of its own: its configuration "nginx.conf", pid file, logs
// and temporary folders inside it. The lines a configuration there begins with (the
// user, as root, that may read the test's private folders; the pid file); the ones of
// its http block (the temporary folders); starting it on that configuration (true when
// nginx started); and ending the one started there (waiting for its end).
std::string NginxFolderLines(const std::string& folder);
std::string NginxTemporaryFolderLines(const std::string& folder);
bool StartNginxIn(const std::string& folder);
void StopNginxIn(const std::string& folder);

} // namespace testsupport
