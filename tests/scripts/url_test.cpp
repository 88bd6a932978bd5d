// decode-url beside Python's urllib.parse.urlsplit over URLs that RFC 3986 admits: RFC 3986's own examples
// (section 1.1.2) and authority, port, query and fragment forms. Both sides print each URL's parts on a line:
// scheme, user-info, host, port, path, query and fragment, escapes decoded, "-" for a part that is not there.
// And register-scheme with /native, which needs a handle! that only C++ can make.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "runtime/datatypes/context.h"
#include "runtime/datatypes/handle.h"
#include "runtime/datatypes/word.h"
#include "runtime/gc.h"
#include "runtime/values/mold.h"
#include "tests/support.h"

namespace zol::test {
namespace {

const char* const kUrls[] = {
    // RFC 3986, 1.1.2
    "ftp://ftp.is.co.za/rfc/rfc1808.txt",
    "http://www.ietf.org/rfc/rfc2396.txt",
    "ldap://[2001:db8::7]/c=GB?objectClass?one",
    "mailto:John.Doe@example.com",
    "news:comp.infosystems.www.servers.unix",
    "tel:+1-816-555-1212",
    "telnet://192.0.2.16:80/",
    "urn:oasis:names:tc:opendocument:xmlns:container",
    // authority forms
    "http://u:p@example.com:8080/a/b.txt?q=1&r=2#frag",
    "ftp://anonymous:@ftp.example.org/pub/",
    "http://%41b@h/",
    "http://h",
    "http://h:80",
    "http://h:65535/x",
    "http://h:/x",
    "http://h:0008080",
    "https://h/",
    "http://[::1]/x",
    "http://[::1]:8080",
    "file:///etc/hosts",
    "http://h.example.com./",
    "svn+ssh://h/repo/trunk",
    "a.b-c+d://h/",
    // paths
    "http://h/a/b/c/",
    "http://h/a%20b/c%2Fd",
    "http://h/~user/_a-b.c",
    "http://h/a;b=c,d/e:f@g",
    "news:/comp/infosystems",
    "x:/",
    "x:",
    // queries and fragments
    "http://h?x",
    "http://h#f",
    "http://h/p?q#f/g?h",
    "http://h/?",
    "http://h/?a=%20b&c=d",
    "http://h/#",
    "http://h/p?a/b?c=d/e",
    "http://h/p#%C3%A9t%C3%A9",
    "http://h/search?q=a%26b&page=1",
    "http://h/a%3Fb?c=%23%25%3D#%2F",
};

// Python's view: the netloc split into user-info, host and port as RFC 3986 does, the parts unquoted.
const char kPython[] = R"(
import sys
from urllib.parse import urlsplit, unquote
for url in sys.stdin.read().split("\n"):
    if not url:
        continue
    p = urlsplit(url)
    def part(v):
        return "-" if v is None else unquote(v)
    user = host = port = None
    if url[len(p.scheme) + 1:].startswith("//"):
        hostport = p.netloc
        if "@" in hostport:
            user, _, hostport = hostport.rpartition("@")
        if hostport.startswith("["):
            end = hostport.index("]") + 1
            host, rest = hostport[:end], hostport[end:]
            port = rest[1:] if rest else None
        else:
            host, sep, port = hostport.partition(":")
            port = port if sep else None
    print("|".join([p.scheme, part(user), part(host), str(int(port)) if port else "-", unquote(p.path),
                    unquote(p.query), unquote(p.fragment)]))
)";

// Zol's view: the path is the directory and the target joined (a rootless path's directory, %./, is not
// part of it).
const char kZol[] = R"(Zol []
foreach url read/lines %urls [
    o: decode-url url
    part: func [v] [either v [form v] ["-"]]
    path: rejoin [either any [none? o/path o/path = %./] [""] [o/path] any [o/target ""]]
    print rejoin [o/scheme "|" part o/user-info "|" part o/host "|" part o/port "|" path "|" any [o/query ""] "|" any [o/fragment ""]]
]
)";

std::string run_capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(DecodeUrl, GivesThePartsPythonsUrlsplitGives) {
    char name[] = "/tmp/zol-url-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    std::filesystem::path dir = name;
    {
        std::ofstream urls(dir / "urls", std::ios::binary);
        for (const char* url : kUrls) urls << url << "\n";
        std::ofstream(dir / "compare.py", std::ios::binary) << kPython;
        std::ofstream(dir / "compare.zol", std::ios::binary) << kZol;
    }
    std::string d = "'" + dir.string() + "'";
    std::vector<std::string> python = lines(run_capture("python3 " + d + "/compare.py <" + d + "/urls"));
    std::vector<std::string> zol = lines(run_capture("cd " + d + " && '" ZOL_EXE "' compare.zol"));
    std::filesystem::remove_all(dir);
    ASSERT_EQ(python.size(), std::size(kUrls));
    ASSERT_EQ(zol.size(), std::size(kUrls));
    for (size_t i = 0; i < std::size(kUrls); i++) EXPECT_EQ(zol[i], python[i]) << kUrls[i];
}

// Evaluates Zol text and gives the molded result.
std::string eval_text(const std::string& text) {
    GcRoot code;
    load_global(reinterpret_cast<const uint8_t*>(text.data()), text.size(), code.get());
    eval_block(code.get(), false);
    GcRoot result(*stack_top());
    stack_reset();
    return mold_text(result.get());
}

// With /native the spec's actor becomes the handle, whether the scheme is stored or, its name being taken
// already, left out.
TEST(RegisterScheme, NativeSetsTheActorToTheHandle) {
    GcRoot handle;
    handle_make_at(handle.get(), 7, HANDLE_NULL);
    Cell word = word_load("test-handle");
    word_set_value(&word, handle.get());
    EXPECT_EQ(eval_text("saved: copy system/schemes "
                        "s: make system/standard/scheme [name: 'native-one] register-scheme/native s test-handle "
                        "reduce [same? s/actor test-handle same? s select system/schemes 'native-one]"),
              "[true true]");
    EXPECT_EQ(eval_text("t: make system/standard/scheme [name: 'native-one] register-scheme/native t test-handle "
                        "reduce [same? t/actor test-handle same? s select system/schemes 'native-one]"),
              "[true true]");
    EXPECT_EQ(eval_text("append clear system/schemes saved length? system/schemes"), "0");
}

}  // namespace
}  // namespace zol::test
