// Reports what the libcurl linked into the Windows programs offers: its TLS backend,
// whether it speaks HTTP/2 and the nghttp2 it carries. Given a URL, fetches it and reports
// the HTTP version used, the status and the body's size; curl's own account of the
// connection (TLS, ALPN) goes to standard error.
// Usage: CurlProbe.exe [tls URL CA_FILE | h2c URL]
//   tls: HTTP/2 where the host agrees to it through ALPN, trusting CA_FILE only
//   h2c: HTTP/2 without TLS by prior knowledge
#include <curl/curl.h>

#include <cstdio>
#include <cstring>

namespace {

size_t CountBody(char*, size_t size, size_t count, void* total) {
    *static_cast<size_t*>(total) += size * count;
    return size * count;
}

const char* VersionName(long version) {
    switch (version) {
    case CURL_HTTP_VERSION_1_0:
        return "1.0";
    case CURL_HTTP_VERSION_1_1:
        return "1.1";
    case CURL_HTTP_VERSION_2_0:
        return "2";
    default:
        return "other";
    }
}

int Fetch(const char* url, const char* caFile) {
    CURL* curl = curl_easy_init();
    if (!curl) {
        std::printf("fetch: no handle\n");
        return 1;
    }
    size_t body = 0;
    curl_easy_setopt(curl, CURLOPT_URL, url);
    if (caFile) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile);
        // The test CA names no revocation list; the chain itself is still checked.
        curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                         static_cast<long>(CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE));
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CountBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    long version = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
    curl_easy_cleanup(curl);
    std::printf("fetch: %s\nstatus: %ld\nversion: %s\nbody: %zu\n", curl_easy_strerror(result),
                status, VersionName(version), body);
    return result == CURLE_OK ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return 1;
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::printf("curl: %s\nssl: %s\nhttp2: %s\nnghttp2: %s\n", info->version,
                info->ssl_version ? info->ssl_version : "none",
                (info->features & CURL_VERSION_HTTP2) ? "yes" : "no",
                info->nghttp2_version ? info->nghttp2_version : "none");
    int code = 0;
    if (argc == 4 && std::strcmp(argv[1], "tls") == 0) {
        code = Fetch(argv[2], argv[3]);
    } else if (argc == 3 && std::strcmp(argv[1], "h2c") == 0) {
        code = Fetch(argv[2], nullptr);
    } else if (argc != 1) {
        std::printf("usage: CurlProbe.exe [tls URL CA_FILE | h2c URL]\n");
        code = 2;
    }
    curl_global_cleanup();
    return code;
}
