// Fault injection for tests: this file defines read, write, ftruncate,
// fsync, close and renameat, which fail or pause as QUORVIK_FAULTS says and else
// pass the call on to the C library's own; and getpwuid, which with
// QUORVIK_FAULTS_HOME set gives the user that home folder, so that nothing a
// test runs writes into the real one ("-": the user has no entry at all). Linked into a test binary it
// stands in for the C library's calls in that process (its forked children
// included); built as libquorvik_faults.so it does the same for a program
// started with LD_PRELOAD.
//
// QUORVIK_FAULTS holds rules separated by ';', each
//   CALL:WHAT:MATCH[:AFTER[:TIMES]]
// CALL   read, write, ftruncate, fsync, close or renameat
// WHAT   an errno name (EIO, ENOSPC, EDQUOT, EACCES, EROFS); STOP: the
//        process stops itself (SIGSTOP) before the call, which then runs;
//        SLOW (write only): a slow disk, 4 KiB a millisecond
// MATCH  the file's path (for renameat, the old name) contains MATCH; with a
//        leading '=', its last component is exactly the rest
// AFTER  for read and write, this many bytes of matching files pass first;
//        for the other calls, this many matching calls
// TIMES  how often the rule fires; 0 or none: every time
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr int MAX_RULES = 8;
constexpr int STOP = 0;
constexpr int SLOW = -2;
constexpr size_t SLOW_CHUNK = 4096;

struct Rule {
    char call[16];
    int error;          // an errno, STOP or SLOW
    char match[256];
    long long after;
    int times;
    long long passed;   // bytes of matching writes, or matching calls, passed so far
    int fired;
};

struct NamedErrno {
    const char *name;
    int value;
};

constexpr NamedErrno ERRNOS[] = {
    {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EACCES", EACCES}, {"EROFS", EROFS}, {"STOP", STOP}, {"SLOW", SLOW},
};
static_assert(sizeof ERRNOS / sizeof ERRNOS[0] == 7);

Rule rules[MAX_RULES];
int rule_count;
char parsed[1024];   // the QUORVIK_FAULTS that rules were read from

void parse(const char *rules_text)
{
    snprintf(parsed, sizeof parsed, "%s", rules_text);
    rule_count = 0;
    char text[1024];
    snprintf(text, sizeof text, "%s", rules_text);
    char *save_rules = nullptr;
    for (char *one = strtok_r(text, ";", &save_rules); one && rule_count < MAX_RULES;
         one = strtok_r(nullptr, ";", &save_rules)) {
        Rule rule{};
        char what[16] = "";
        char *fields[5] = {};
        int n = 0;
        for (char *at = one; at && n < 5; n++) {
            fields[n] = at;
            at = strchr(at, ':');
            if (at)
                *at++ = 0;
        }
        if (n < 3)
            continue;
        snprintf(rule.call, sizeof rule.call, "%s", fields[0]);
        snprintf(what, sizeof what, "%s", fields[1]);
        snprintf(rule.match, sizeof rule.match, "%s", fields[2]);
        rule.after = n > 3 ? atoll(fields[3]) : 0;
        rule.times = n > 4 ? atoi(fields[4]) : 0;
        for (const NamedErrno &e : ERRNOS)
            if (strcmp(e.name, what) == 0) {
                rule.error = e.value;
                rules[rule_count++] = rule;
            }
    }
}

bool matches(const Rule &rule, const char *path)
{
    if (rule.match[0] != '=')
        return strstr(path, rule.match) != nullptr;
    const char *slash = strrchr(path, '/');
    return strcmp(slash ? slash + 1 : path, rule.match + 1) == 0;
}

bool counts_bytes(const char *call)
{
    return strcmp(call, "read") == 0 || strcmp(call, "write") == 0;
}

// The rule for this call on this file that is due to fire, if any.
Rule *due(const char *call, int fd, const char *path)
{
    const char *rules_text = getenv("QUORVIK_FAULTS");
    if (!rules_text || !*rules_text)
        return nullptr;
    if (strcmp(rules_text, parsed) != 0)
        parse(rules_text);
    char link[64], target[4096];
    for (int i = 0; i < rule_count; i++) {
        Rule &rule = rules[i];
        if (strcmp(rule.call, call) != 0 || (rule.times > 0 && rule.fired >= rule.times))
            continue;
        if (!path) {
            snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            ssize_t n = readlink(link, target, sizeof target - 1);
            if (n < 0)
                continue;
            target[n] = 0;
        }
        if (!matches(rule, path ? path : target))
            continue;
        if (!counts_bytes(call) && rule.passed < rule.after) {
            rule.passed++;
            continue;
        }
        return &rule;
    }
    return nullptr;
}

template <typename F>
F real(const char *name)
{
    return (F)dlsym(RTLD_NEXT, name);
}

// Fires rule: stops the process, or sets errno and says the call fails.
bool fire(Rule *rule)
{
    rule->fired++;
    if (rule->error == SLOW)
        return false;
    if (rule->error == STOP) {
        raise(SIGSTOP);
        return false;
    }
    errno = rule->error;
    return true;
}

// A read or write under rule: a failing rule lets its AFTER bytes pass
// first (the call cut to what is left of them), then fires.
template <typename Next, typename Buffer>
ssize_t bytes_call(Rule *rule, Next next, int fd, Buffer data, size_t size)
{
    if (rule && rule->error > 0) {
        long long room = rule->after - rule->passed;
        if (room > 0) {
            ssize_t n = next(fd, data, size < (size_t)room ? size : (size_t)room);
            if (n > 0)
                rule->passed += n;
            return n;
        }
    }
    if (rule && fire(rule))
        return -1;
    return next(fd, data, size);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void *data, size_t size)
{
    static auto next = real<ssize_t (*)(int, const void *, size_t)>("write");
    Rule *rule = due("write", fd, nullptr);
    if (rule && rule->error == SLOW) {
        usleep(1000);
        return next(fd, data, size < SLOW_CHUNK ? size : SLOW_CHUNK);
    }
    return bytes_call(rule, next, fd, data, size);
}

ssize_t read(int fd, void *data, size_t size)
{
    static auto next = real<ssize_t (*)(int, void *, size_t)>("read");
    Rule *rule = due("read", fd, nullptr);
    return bytes_call(rule, next, fd, data, size);
}

int ftruncate(int fd, off_t length)
{
    static auto next = real<int (*)(int, off_t)>("ftruncate");
    Rule *rule = due("ftruncate", fd, nullptr);
    if (rule && fire(rule))
        return -1;
    return next(fd, length);
}

int fsync(int fd)
{
    static auto next = real<int (*)(int)>("fsync");
    Rule *rule = due("fsync", fd, nullptr);
    if (rule && fire(rule))
        return -1;
    return next(fd);
}

// As the kernel does, a close that fails has still closed the descriptor.
int close(int fd)
{
    static auto next = real<int (*)(int)>("close");
    Rule *rule = due("close", fd, nullptr);
    if (rule && rule->error > 0) {
        next(fd);
        fire(rule);
        return -1;
    }
    if (rule)
        fire(rule);
    return next(fd);
}

int renameat(int old_folder, const char *old_name, int new_folder, const char *new_name)
{
    static auto next = real<int (*)(int, const char *, int, const char *)>("renameat");
    Rule *rule = due("renameat", -1, old_name);
    if (rule && fire(rule))
        return -1;
    return next(old_folder, old_name, new_folder, new_name);
}

struct passwd *getpwuid(uid_t uid)
{
    static auto next = real<struct passwd *(*)(uid_t)>("getpwuid");
    const char *home = getenv("QUORVIK_FAULTS_HOME");
    if (!home || !*home)
        return next(uid);
    if (strcmp(home, "-") == 0)
        return nullptr;
    static char name[] = "quorvik-test", none[] = "", shell[] = "/bin/sh", dir[4096];
    static struct passwd entry;
    snprintf(dir, sizeof dir, "%s", home);
    entry = {};
    entry.pw_name = name;
    entry.pw_passwd = none;
    entry.pw_uid = uid;
    entry.pw_gid = getgid();
    entry.pw_gecos = none;
    entry.pw_dir = dir;
    entry.pw_shell = shell;
    return &entry;
}
}
