// Folder trees deeper than a path may be long: a chain of nested folders made and removed one name
// at a time relative to the folder above (a whole path past 4,096 bytes cannot be opened), and the
// number of files GNU find finds in a tree, the count a search must match.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace Tarnivo::Testing {

struct FolderChain {
    int depth = 300;
    int nameLength = 20;  // each folder's name; with its slash, 300 of 20 make paths of 6,300 bytes
    // Every folder holds the file "f<N>.txt"; every `sideEvery`-th one also a sub-folder "side"
    // holding "s<N>.txt", which the walk visits beside the chain's next folder.
    int sideEvery = 7;
};

// Makes the chain in `root` (which must exist); returns how many .txt files it holds, or -1 after
// a failure it reports.
inline int MakeFolderChain(const std::string& root, const FolderChain& chain) {
    int files = 0;
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        ADD_FAILURE() << "cannot open " << root;
        return -1;
    }
    auto touch = [&](int at, const std::string& name) {
        const int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
        ++files;
        return true;
    };
    for (int i = 0; i < chain.depth; ++i) {
        std::string name = std::to_string(i);
        name.insert(0, std::size_t(std::max(0, chain.nameLength - int(name.size()))), 'd');
        if (::mkdirat(dir, name.c_str(), 0755) != 0) {
            ADD_FAILURE() << "mkdirat failed at depth " << i;
            ::close(dir);
            return -1;
        }
        const int next = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
        bool ok = dir >= 0 && touch(dir, "f" + std::to_string(i) + ".txt");
        if (ok && chain.sideEvery > 0 && i % chain.sideEvery == 0) {
            ok = ::mkdirat(dir, "side", 0755) == 0;
            const int side = ok ? ::openat(dir, "side", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
            ok = side >= 0 && touch(side, "s" + std::to_string(i) + ".txt");
            if (side >= 0) ::close(side);
        }
        if (!ok) {
            ADD_FAILURE() << "cannot fill the folder at depth " << i;
            if (dir >= 0) ::close(dir);
            return -1;
        }
    }
    ::close(dir);
    return files;
}

// Removes everything inside the folder open as `dir` (which this closes), however deep.
inline void EmptyFolderAt(int dir) {
    DIR* d = ::fdopendir(dir);
    if (!d) {
        ::close(dir);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    for (const std::string& name : names) {
        if (::unlinkat(::dirfd(d), name.c_str(), 0) == 0) continue;
        const int sub =
            ::openat(::dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        EmptyFolderAt(sub);
        ::unlinkat(::dirfd(d), name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(d);
}

// Empties `root`, however deep the tree in it, and leaves the folder itself.
inline void EmptyFolder(const std::string& root) {
    const int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) EmptyFolderAt(dir);
}

// Empties the folder when it goes: declared after the scratch folder that holds the tree, it runs
// before that folder's own removal, which takes whole paths.
struct EmptiedAtEnd {
    std::string root;
    ~EmptiedAtEnd() { EmptyFolder(root); }
};

// How many files `find ROOT -name PATTERN -type f` lists (-1 when find cannot be run).
inline int FindCount(const std::string& root, const std::string& pattern) {
    const std::string command = "find '" + root + "' -name '" + pattern + "' -type f 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return -1;
    int lines = 0;
    for (int c; (c = std::fgetc(out)) != EOF;) lines += c == '\n';
    return ::pclose(out) == 0 ? lines : -1;
}

}  // namespace Tarnivo::Testing
