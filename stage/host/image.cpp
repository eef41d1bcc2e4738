// What a module file promises and where its loaded image lies: a path that names no
// regular file is refused before anything waits on it or reads it, a truncated file
// before the loader maps it (pages past the end of a file fault when touched),
// and every read of a loaded module's tables is bounded by the spans its image covers.
#include "engine_internal.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <filesystem>
#include <windows.h>
#else
#include <cerrno>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host::detail {
namespace {

// A module file read a field at a time: only its headers are read, whatever its size.
// It is opened without waiting (a pipe opened for reading waits for a writer) and read
// only when it is a regular file.
class ModuleFile {
public:
    explicit ModuleFile(const std::string &path) {
#ifdef _WIN32
        const std::filesystem::path name(std::u8string(path.begin(), path.end()));
        // Backup semantics open a folder too, so that it is told apart from a missing file.
        handle_ = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        BY_HANDLE_FILE_INFORMATION info;
        if (handle_ != INVALID_HANDLE_VALUE && GetFileType(handle_) == FILE_TYPE_DISK &&
            GetFileInformationByHandle(handle_, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            regular_ = true;
            size_ = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
        }
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat status;
        if (fd_ >= 0 && ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
            regular_ = true;
            size_ = uint64_t(status.st_size);
        }
#endif
    }
    ~ModuleFile() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
#else
        if (fd_ >= 0)
            ::close(fd_);
#endif
    }
    ModuleFile(const ModuleFile &) = delete;
    ModuleFile &operator=(const ModuleFile &) = delete;

#ifdef _WIN32
    bool opened() const { return handle_ != INVALID_HANDLE_VALUE; }
#else
    bool opened() const { return fd_ >= 0; }
#endif
    bool regular() const { return regular_; }
    uint64_t size() const { return size_; }

    // A little-endian field of the file, or nothing when the file ends before it.
    template <class T>
    bool field(uint64_t offset, T &value) {
        return offset <= size_ && size_ - offset >= sizeof(T) && read_at(offset, &value, sizeof(T));
    }

private:
    bool read_at(uint64_t offset, void *data, size_t count) {
        auto *bytes = static_cast<char *>(data);
        while (count > 0) {
#ifdef _WIN32
            OVERLAPPED at{};
            at.Offset = DWORD(offset);
            at.OffsetHigh = DWORD(offset >> 32);
            DWORD done = 0;
            if (!ReadFile(handle_, bytes, DWORD(count), &done, &at) || done == 0)
                return false;
#else
            const ssize_t done = ::pread(fd_, bytes, count, off_t(offset));
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return false;
#endif
            bytes += done;
            offset += uint64_t(done);
            count -= size_t(done);
        }
        return true;
    }

#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
    bool regular_ = false;
    uint64_t size_ = 0;
};

#ifdef _WIN32
// The end of the last byte that the headers place in the file: headers, section data
// and the symbol and string tables that the linker appends.
bool described_end(ModuleFile &file, uint64_t &end) {
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS64 nt;
    if (!file.field(0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        !file.field(uint64_t(dos.e_lfanew), nt) || nt.Signature != IMAGE_NT_SIGNATURE)
        return false;
    const uint64_t sections = uint64_t(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                              nt.FileHeader.SizeOfOptionalHeader;
    end = std::max<uint64_t>(nt.OptionalHeader.SizeOfHeaders,
                             sections + uint64_t(nt.FileHeader.NumberOfSections) * sizeof(IMAGE_SECTION_HEADER));
    for (uint32_t i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER section;
        if (!file.field(sections + i * sizeof section, section))
            return true;
        if (section.SizeOfRawData != 0)
            end = std::max<uint64_t>(end, uint64_t(section.PointerToRawData) + section.SizeOfRawData);
    }
    if (nt.FileHeader.PointerToSymbolTable != 0) {
        const uint64_t strings = uint64_t(nt.FileHeader.PointerToSymbolTable) + 18ull * nt.FileHeader.NumberOfSymbols;
        uint32_t strings_size = 4;
        file.field(strings, strings_size);
        end = std::max<uint64_t>(end, strings + std::max<uint32_t>(strings_size, 4));
    }
    return true;
}
#else
// The end of the last byte that the headers place in the file: program headers,
// loaded segments and the section header table, which the linker writes last.
bool described_end(ModuleFile &file, uint64_t &end) {
    Elf64_Ehdr header;
    if (!file.field(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return false;
    end = std::max<uint64_t>({sizeof header, header.e_phoff + uint64_t(header.e_phnum) * header.e_phentsize,
                              header.e_shoff + uint64_t(header.e_shnum) * header.e_shentsize});
    for (uint32_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!file.field(header.e_phoff + uint64_t(i) * header.e_phentsize, segment))
            return true;
        if (segment.p_type == PT_LOAD)
            end = std::max<uint64_t>(end, segment.p_offset + segment.p_filesz);
    }
    return true;
}

struct Search {
    uintptr_t address;
    std::vector<ImageSpan> spans;
};

int find_object(dl_phdr_info *info, size_t, void *data) {
    Search &search = *static_cast<Search *>(data);
    std::vector<ImageSpan> spans;
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const ImageSpan span{info->dlpi_addr + segment.p_vaddr, info->dlpi_addr + segment.p_vaddr + segment.p_memsz,
                             (segment.p_flags & PF_X) != 0};
        holds = holds || (search.address >= span.begin && search.address < span.end);
        spans.push_back(span);
    }
    if (!holds)
        return 0;
    search.spans = std::move(spans);
    return 1;
}
#endif

}  // namespace

std::string file_problem(const std::string &path) {
    ModuleFile file(path);
    if (!file.opened())
        return "cannot read " + path;
    if (!file.regular())
        return path + " is not a regular file";
    uint64_t end = 0;
    if (!described_end(file, end))
        return "";  // not an image at all: the loader says why
    if (end > file.size())
        return path + " is cut short: " + std::to_string(file.size()) + " bytes, its headers describe " +
               std::to_string(end);
    return "";
}

#ifdef _WIN32
std::vector<ImageSpan> image_spans(void *handle, const void *) {
    const auto base = reinterpret_cast<uintptr_t>(handle);
    const auto &dos = *reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto &nt = *reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base + dos.e_lfanew);
    const uintptr_t image_end = base + nt.OptionalHeader.SizeOfImage;
    std::vector<ImageSpan> spans;
    const IMAGE_SECTION_HEADER *section = IMAGE_FIRST_SECTION(&nt);
    for (uint32_t i = 0; i < nt.FileHeader.NumberOfSections; ++i, ++section) {
        const uintptr_t begin = base + section->VirtualAddress;
        const uintptr_t end = std::min(image_end, begin + section->Misc.VirtualSize);
        if (begin < end)
            spans.push_back({begin, end, (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0});
    }
    return spans;
}
#else
std::vector<ImageSpan> image_spans(void *, const void *address) {
    Search search{reinterpret_cast<uintptr_t>(address), {}};
    dl_iterate_phdr(find_object, &search);
    return search.spans;
}
#endif

}  // namespace host::detail
