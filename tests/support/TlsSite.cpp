/*
 * Runs a throwaway HTTPS server by driving the openssl and nginx programs through the shell. The
 * TlsSite constructor makes the folders and certificates first, then picks a port, writes the
 * configuration and starts nginx, and sets m_running only once a connection succeeds. The folder
 * is the shared state: certificates, configuration, pid file and logs lie there, and stopping the
 * server or reading its logs goes through those files. On Windows no server is started and the
 * helpers return empty, 0 or false.
 */
#include "tests/support/TlsSite.h"

#include "tests/support/TempDir.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

namespace testsupport {

#ifndef _WIN32

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

// The redirections bind to the last command of the string, so pass a single command. With no input
// to read, a program that prompts cannot hang the test.
bool Run(const std::string& command) {
    return std::system((command + " </dev/null >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    int port = 0;
    // Binding to port 0 makes the system choose one, which getsockname reads back; the result
    // stays 0 if either call fails.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool LoopbackAnswers(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = Loopback(port);
    // Only the TCP connection is tried, with no TLS handshake or request.
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string NginxFolderLines(const std::string& folder) {
    // Started by root, nginx's workers would run as nobody, who cannot reach into the
    // test's private folders.
    const std::string user = ::getuid() == 0 ? "user root root;\n" : "";
    // The pid path must stay the one StopNginxIn reads.
    return user + "worker_processes 1;\npid " + folder + "/nginx.pid;\n";
}

std::string NginxTemporaryFolderLines(const std::string& folder) {
    std::string lines;
    for (const char* kind : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        lines += std::string("  ") + kind + "_temp_path " + folder + "/" + kind + ";\n";
    return lines;
}

// nginx detaches by default, so the command returns while the server runs on. The folder stands in
// single quotes and must not contain one.
bool StartNginxIn(const std::string& folder) {
    return Run("nginx -p '" + folder + "' -c '" + folder + "/nginx.conf' -e '" + folder +
               "/error.log'");
}

void StopNginxIn(const std::string& folder) {
    const std::string pid = ReadHostFile(folder + "/nginx.pid");
    if (pid.empty())
        return;
    const pid_t master = static_cast<pid_t>(std::atoi(pid.c_str()));
    ::kill(master, SIGTERM);
    // Signal 0 only tests that the process exists. The detached master is no child to wait for,
    // hence the polling, at most 100 times 50 ms, about 5 s.
    for (int i = 0; i < 100 && ::kill(master, 0) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TlsSite::TlsSite(const std::string& folder) : m_dir(folder) {
    std::filesystem::create_directories(m_dir + "/www");
    if (!MakeCertificates())
        return;
    // Another process can take the port before nginx binds it, so each attempt picks a new one and
    // rewrites the configuration.
    for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
        m_port = FreeLoopbackPort();
        WriteConfig();
        if (!StartNginxIn(m_dir))
            continue;
        for (int i = 0; i < 100 && !m_running; ++i) {
            m_running = LoopbackAnswers(m_port);
            if (!m_running)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

TlsSite::~TlsSite() {
    StopNginxIn(m_dir);
}

bool TlsSite::MakeCertificates() {
    // Holds the opening quote; each use adds the closing one: with folder /tmp/t, d + "ca.key'"
    // gives '/tmp/t/ca.key'.
    const std::string d = "'" + m_dir + "/";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // Clients match an IP address against subjectAltName, not the common name. The extensions are
    // given at signing, through -extfile.
    WriteHostFile(m_dir + "/site.ext", "basicConstraints=CA:FALSE\n"
                                       "subjectAltName=IP:127.0.0.1\n"
                                       "extendedKeyUsage=serverAuth\n");
    // The order matters: signing needs the authority's key and the site's request.
    return Run("openssl req -x509" + ec + " -days 2 -subj '/CN=Varnoq test authority'" +
               " -addext basicConstraints=critical,CA:TRUE" +
               " -addext keyUsage=critical,keyCertSign,cRLSign -keyout " + d + "ca.key' -out " + d +
               "ca.pem'") &&
           Run("openssl req" + ec + " -subj '/CN=127.0.0.1' -keyout " + d + "site.key' -out " + d +
               "site.csr'") &&
           Run("openssl x509 -req -days 2 -in " + d + "site.csr' -CA " + d + "ca.pem' -CAkey " + d +
               "ca.key' -CAcreateserial -extfile " + d + "site.ext' -out " + d + "site.pem'");
}

void TlsSite::WriteConfig() {
    WriteHostFile(
        m_dir + "/nginx.conf",
        NginxFolderLines(m_dir) + "events { worker_connections 256; }\nhttp {\n" +
            "  log_format conns '$connection $server_protocol $request_uri';\n" + "  access_log " +
            m_dir + "/access.log conns;\n" + NginxTemporaryFolderLines(m_dir) +
            "  server {\n    listen 127.0.0.1:" + std::to_string(m_port) + " ssl http2;\n" +
            "    ssl_certificate " + m_dir + "/site.pem;\n" + "    ssl_certificate_key " + m_dir +
            "/site.key;\n" + "    root " + m_dir + "/www;\n  }\n}\n");
}

std::vector<std::string> TlsSite::AccessLog() const {
    std::vector<std::string> lines;
    // A missing log reads as "", which gives no lines.
    std::istringstream log(ReadHostFile(m_dir + "/access.log"));
    for (std::string line; std::getline(log, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

std::string TlsSite::ErrorLog() const {
    return ReadHostFile(m_dir + "/error.log");
}

#else

int FreeLoopbackPort() {
    return 0;
}
bool LoopbackAnswers(int) {
    return false;
}
std::string NginxFolderLines(const std::string&) {
    return {};
}
std::string NginxTemporaryFolderLines(const std::string&) {
    return {};
}
bool StartNginxIn(const std::string&) {
    return false;
}
void StopNginxIn(const std::string&) {}
// m_running keeps its default, false.
TlsSite::TlsSite(const std::string& folder) : m_dir(folder) {}
TlsSite::~TlsSite() = default;
std::vector<std::string> TlsSite::AccessLog() const {
    return {};
}
std::string TlsSite::ErrorLog() const {
    return {};
}

#endif

std::string TlsSite::Url() const {
    return "https://127.0.0.1:" + std::to_string(m_port) + "/";
}

} // namespace testsupport
