#include "oruBitmapGui.h"

#include <atomic>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/dc.h>
#include <wx/pen.h>

#include <jpeglib.h>

#include <algorithm>

#include "oruLog.h"
#include "oruOgbFormat.h"
#include "oruThread.h"

namespace {

uint32_t bigEndian32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
int32_t littleEndian32(const unsigned char* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

// The size an image file announces in its header, without decoding it: PNG and ".ogb" (IHDR),
// JPEG (the first start-of-frame marker) and BMP. False when the format is none of these or
// the header is cut short; the decoder then judges the file.
bool peekImageSize(wxFile& file, long long& width, long long& height)
{
    unsigned char head[26] = {};
    if (file.Seek(0) != 0 || file.Read(head, sizeof head) != ssize_t(sizeof head)) return false;
    if (head[0] == 0x89 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        width = bigEndian32(head + 16);
        height = bigEndian32(head + 20);
        return true;
    }
    if (head[0] == 'B' && head[1] == 'M') {
        width = std::llabs(littleEndian32(head + 18));
        height = std::llabs(littleEndian32(head + 22));
        return true;
    }
    if (head[0] == 0xFF && head[1] == 0xD8) {
        wxFileOffset at = 2;
        for (int markers = 0; markers < 4096; ++markers) {
            unsigned char m[9];
            if (file.Seek(at) != at || file.Read(m, 4) != 4 || m[0] != 0xFF) return false;
            const int code = m[1];
            const int length = m[2] << 8 | m[3];
            const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
            if (frame) {
                if (file.Read(m + 4, 5) != 5) return false;
                height = m[5] << 8 | m[6];
                width = m[7] << 8 | m[8];
                return true;
            }
            if (length < 2) return false;
            at += 2 + length;
        }
    }
    return false;
}

// True when the file's header announces a size the loader accepts (or announces none).
bool acceptableSize(const wxString& path)
{
    wxFile file;
    {
        wxLogNull quiet;
        if (!file.Open(path, wxFile::read)) return true;  // the decoder reports the failure
    }
    long long w = 0, h = 0;
    if (!peekImageSize(file, w, h) || (w <= kOruMaxImageSide && h <= kOruMaxImageSide)) return true;
    ORU_LOG(ORU_LOG_ERROR, "Image %s: %lld x %lld pixels is larger than %d a side; not loaded.",
            (const char*)path.utf8_str(), w, h, kOruMaxImageSide);
    return false;
}

wxString extensionOf(const wxString& path)
{
    const int dot = path.Find('.', true);
    return dot == wxNOT_FOUND ? path : path.Mid(size_t(dot) + 1);
}

bool isOgb(const wxString& path) { return extensionOf(path).IsSameAs("ogb", false); }

// The decoder a picture's name promises, so that the load asks that decoder alone rather than
// every installed one in turn; any for a name that promises none.
wxBitmapType promisedType(const wxString& path)
{
    const wxString extension = extensionOf(path);
    if (extension.IsSameAs("png", false)) return wxBITMAP_TYPE_PNG;
    if (extension.IsSameAs("jpg", false) || extension.IsSameAs("jpeg", false)) return wxBITMAP_TYPE_JPEG;
    return wxBITMAP_TYPE_ANY;
}

}  // namespace

bool oruPeekPictureSize(const wxString& rawPath, int& width, int& height)
{
    wxFile file;
    {
        wxLogNull quiet;
        if (!file.Open(oruNormaliseSkinPath(rawPath), wxFile::read)) return false;
    }
    long long w = 0, h = 0;
    if (!peekImageSize(file, w, h) || w <= 0 || h <= 0 || w > kOruMaxImageSide || h > kOruMaxImageSide) return false;
    width = int(w);
    height = int(h);
    return true;
}

wxString oruNormaliseSkinPath(const wxString& path)
{
    wxString out = path;
    out.Replace("\\", "/");
    return out;
}

// ---------------------------------------------------------------------------------------
// The ".ogb" stream.

oruPngToOgbStreamer::oruPngToOgbStreamer(const wxString& path)
{
    m_file = new wxFile;
    wxLogNull quiet;
    if (!m_file->Open(path, wxFile::read)) m_lasterror = wxSTREAM_READ_ERROR;
}

oruPngToOgbStreamer::~oruPngToOgbStreamer()
{
    if (m_ownsFile) delete m_file;
}

wxFileOffset oruPngToOgbStreamer::GetLength() const { return m_file->IsOpened() ? m_file->Length() : wxInvalidOffset; }

bool oruPngToOgbStreamer::IsSeekable() const { return m_file->IsOpened() && m_file->GetKind() == wxFILE_KIND_DISK; }

bool oruPngToOgbStreamer::IsOk() const { return m_lasterror == wxSTREAM_NO_ERROR && m_file->IsOpened(); }

size_t oruPngToOgbStreamer::OnSysRead(void* buffer, size_t size)
{
    if (!m_file->IsOpened()) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    const wxFileOffset start = m_file->Tell();
    const ssize_t got = m_file->Read(buffer, size);
    if (got == 0) {
        m_lasterror = wxSTREAM_EOF;
        return 0;
    }
    if (got == wxInvalidOffset || got < 0) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    m_lasterror = wxSTREAM_NO_ERROR;
    // Undo the disguised signature, but only in bytes this read actually delivered: a short
    // read or a truncated file must not be written past.
    if (start == 0) {
        auto* bytes = static_cast<unsigned char*>(buffer);
        static const unsigned char png[3] = {'P', 'N', 'G'};
        for (ssize_t i = 1; i <= 3 && i < got; ++i) bytes[i] = png[i - 1];
    }
    return size_t(got);
}

wxFileOffset oruPngToOgbStreamer::OnSysSeek(wxFileOffset pos, wxSeekMode mode)
{
    return m_file->IsOpened() ? m_file->Seek(pos, mode) : wxInvalidOffset;
}

wxFileOffset oruPngToOgbStreamer::OnSysTell() const { return m_file->IsOpened() ? m_file->Tell() : wxInvalidOffset; }

// ---------------------------------------------------------------------------------------
// Conversion.

bool oruBitmapSetFromImage(oruBitmap& bitmap, const wxImage& image)
{
    if (!image.IsOk() || image.GetWidth() > kOruMaxImageSide || image.GetHeight() > kOruMaxImageSide) return false;
    const int w = image.GetWidth(), h = image.GetHeight();
    bitmap.create(w, h);
    if (!bitmap.IsOk() || bitmap.GetWidth() != w || bitmap.GetHeight() != h) return false;
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    const bool masked = alpha == nullptr && image.HasMask();
    const unsigned char mr = image.GetMaskRed(), mg = image.GetMaskGreen(), mb = image.GetMaskBlue();
    // One loop per kind of coverage, each of them plain enough to be vectorised.
    for (int y = 0; y < h; ++y) {
        uint8_t* row = bitmap.rowPointer(y);
        const unsigned char* in = rgb + size_t(y) * size_t(w) * 3;
        if (alpha) {
            const unsigned char* a = alpha + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x) {
                row[4 * x + 0] = in[3 * x + 2];
                row[4 * x + 1] = in[3 * x + 1];
                row[4 * x + 2] = in[3 * x + 0];
                row[4 * x + 3] = a[x];
            }
        } else if (masked) {
            for (int x = 0; x < w; ++x) {
                const unsigned char r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
                row[4 * x + 0] = b;
                row[4 * x + 1] = g;
                row[4 * x + 2] = r;
                row[4 * x + 3] = (r == mr && g == mg && b == mb) ? 0 : 255;
            }
        } else {
            for (int x = 0; x < w; ++x) {
                row[4 * x + 0] = in[3 * x + 2];
                row[4 * x + 1] = in[3 * x + 1];
                row[4 * x + 2] = in[3 * x + 0];
                row[4 * x + 3] = 255;
            }
        }
    }
    return true;
}

void oruBitmapToImage(const oruBitmap& bitmap, wxImage& image)
{
    const int w = bitmap.IsOk() ? bitmap.GetWidth() : 0, h = bitmap.IsOk() ? bitmap.GetHeight() : 0;
    image.Destroy();
    if (w <= 0 || h <= 0) return;
    image.Create(w, h, true);
    image.InitAlpha();
    unsigned char* rgb = image.GetData();
    unsigned char* alpha = image.GetAlpha();
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.rowPointer(y);
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            rgb[3 * i + 0] = row[4 * x + 2];
            rgb[3 * i + 1] = row[4 * x + 1];
            rgb[3 * i + 2] = row[4 * x + 0];
            alpha[i] = row[4 * x + 3];
        }
    }
}

wxBitmap oruBitmapToWxBitmap(const oruBitmap& bitmap)
{
    if (!bitmap.IsOk() || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return wxNullBitmap;
    wxImage image;
    oruBitmapToImage(bitmap, image);
    return wxBitmap(image, 32);
}

void oruAddImageHandlers()
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO)) wxImage::AddHandler(new wxICOHandler);
}

// ---------------------------------------------------------------------------------------
// Loading.

namespace {

// What a file was when it was decoded: a picture changed on disk is decoded anew.
struct FileStamp {
    long long size = 0;
    long long mtimeNs = 0;
    long long inode = 0;
    bool operator==(const FileStamp&) const = default;
};

bool stampOf(const wxString& path, FileStamp& stamp)
{
    struct stat st {};
    if (::stat(path.utf8_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    stamp.size = static_cast<long long>(st.st_size);
    stamp.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.inode = static_cast<long long>(st.st_ino);
    return true;
}

// The decoded pictures, newest use last; the pixels of each entry are never written after it
// is made (callers get copies).
struct PictureCache {
    struct Entry {
        wxString path;
        size_t pathHash;  // of `path` (pathHash): most entries are told apart without comparing names
        wxBitmapType type;
        FileStamp stamp;
        std::shared_ptr<const oruBitmap> picture;
        size_t bytes;

        // Whether this entry is the picture of `name` (whose pathHash is `hash`) as `kind`.
        bool matches(const wxString& name, size_t hash, wxBitmapType kind) const
        {
            return pathHash == hash && type == kind && path == name;
        }
    };
    std::mutex lock;
    std::vector<Entry> entries;
    size_t bytes = 0;
    size_t limit = kOruPictureCacheDefaultLimit;
    long long hits = 0;
    long long decodes = 0;
    long long prefetched = 0;

    // Drops the least recently used entries until `room` more bytes fit, into `dropped`: the
    // caller lets their pixels go once it has let go of the lock.
    void makeRoom(size_t room, std::vector<Entry>& dropped)
    {
        size_t k = 0;
        for (size_t left = bytes; k < entries.size() && left + room > limit; ++k) left -= entries[k].bytes;
        if (k == 0) return;
        for (size_t i = 0; i < k; ++i) {
            bytes -= entries[i].bytes;
            dropped.push_back(std::move(entries[i]));
        }
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(k));
    }
};

PictureCache& pictureCache()
{
    static PictureCache* c = new PictureCache;  // left to the end, like the shared cache
    return *c;
}

size_t pathHash(const wxString& path)
{
    return std::hash<std::wstring_view>{}(std::wstring_view(path.wc_str(), path.length()));
}

size_t pictureBytes(const oruBitmap& b) { return size_t(b.GetWidth()) * size_t(b.GetHeight()) * 4u; }

std::unique_ptr<oruBitmap> cachedPicture(const wxString& path, wxBitmapType type, const FileStamp& stamp)
{
    PictureCache& c = pictureCache();
    std::shared_ptr<const oruBitmap> picture;
    std::shared_ptr<const oruBitmap> stale;  // freed after the lock
    const size_t hash = pathHash(path);
    {
        std::lock_guard<std::mutex> guard(c.lock);
        for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
            if (!it->matches(path, hash, type)) continue;
            if (!(it->stamp == stamp)) {
                c.bytes -= it->bytes;
                stale = std::move(it->picture);
                c.entries.erase(it);
                break;
            }
            picture = it->picture;
            ++c.hits;
            std::rotate(it, it + 1, c.entries.end());  // the newest use last
            break;
        }
    }
    if (!picture) return nullptr;
    return std::make_unique<oruBitmap>(*picture);  // copied outside the lock
}

// Whether the picture is kept as the file is now.
bool isKept(const wxString& path, wxBitmapType type, const FileStamp& stamp)
{
    PictureCache& c = pictureCache();
    const size_t hash = pathHash(path);
    std::lock_guard<std::mutex> guard(c.lock);
    for (const PictureCache::Entry& e : c.entries)
        if (e.matches(path, hash, type)) return e.stamp == stamp;
    return false;
}

// Keeps `picture`, made by the caller before the lock is taken: the GUI thread asks the cache
// for pictures while the decoding threads, which yield to it, keep theirs, and a thread set
// aside by the scheduler with the lock would hold the GUI thread up for as long. Under the
// lock only the list changes; pixels are neither copied nor freed there.
void keepPicture(const wxString& path, wxBitmapType type, const FileStamp& stamp,
                 std::shared_ptr<const oruBitmap> picture, bool prefetch = false)
{
    const size_t bytes = pictureBytes(*picture);
    const size_t hash = pathHash(path);
    PictureCache& c = pictureCache();
    std::vector<PictureCache::Entry> dropped;  // destroyed after the lock, with `picture` if unused
    std::lock_guard<std::mutex> guard(c.lock);
    ++(prefetch ? c.prefetched : c.decodes);
    if (bytes > c.limit) return;
    for (const PictureCache::Entry& e : c.entries)
        if (e.matches(path, hash, type)) return;  // another thread decoded it meanwhile
    c.makeRoom(bytes, dropped);
    c.entries.push_back({path, hash, type, stamp, std::move(picture), bytes});
    c.bytes += bytes;
}

// ---- JPEG straight into a bitmap: the decoder writes blue, green, red and 255 into the
// bitmap's rows, with no image of the GUI library between them and no conversion after. The
// decoder and its settings are those the GUI library's JPEG reader uses (the colour output
// aside), so the pixels are the same.

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr) {}  // warnings (a cut file, say) are not reported, as the GUI library's reader does

// The whole file, or false when it cannot be read.
bool readWholeFile(const wxString& path, std::vector<unsigned char>& bytes)
{
    std::FILE* file = std::fopen(path.utf8_str(), "rb");
    if (!file) return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size > 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(size_t(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    std::fclose(file);
    return ok;
}

// Decodes the JPEG in `bytes` into `bitmap`; false (the bitmap to be thrown away) when they
// are no JPEG, the decoder fails, or the picture is one this path leaves to the GUI library's
// reader (CMYK). Nothing with a destructor lives in here: a failure jumps out of the decoder.
bool decodeJpegInto(const std::vector<unsigned char>& bytes, oruBitmap& bitmap)
{
    if (bytes.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8 || bytes[2] != 0xFF) return false;
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    failure.manager.output_message = jpegQuiet;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&info);
    const int w = int(info.output_width), h = int(info.output_height);
    if (info.output_components != 4 || w <= 0 || h <= 0 || w > kOruMaxImageSide || h > kOruMaxImageSide) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    bitmap.create(w, h);
    if (!bitmap.IsOk() || bitmap.GetWidth() != w || bitmap.GetHeight() != h) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = bitmap.rowPointer(int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// The picture decoded from the file, without the cache.
std::unique_ptr<oruBitmap> decodePicture(const wxString& path, wxBitmapType type)
{
    auto bitmap = std::make_unique<oruBitmap>();
    bool ok = false;
    if (!path.empty() && acceptableSize(path)) {
        wxImage image;
        wxLogNull quiet;  // the GUI library would show its own error boxes
        if (isOgb(path)) {
            oruPngToOgbStreamer stream(path);
            if (stream.IsOk() && image.LoadFile(stream, wxBITMAP_TYPE_PNG) && oruBitmapSetFromImage(*bitmap, image)) {
                for (int y = 0; y < bitmap->GetHeight(); ++y) {
                    uint8_t* row = bitmap->rowPointer(y);
                    for (int x = 0; x < bitmap->GetWidth(); ++x) oruOgbTransformPixel(row + 4 * x);
                }
                ok = true;
            }
        } else if (wxFileName::FileExists(path)) {
            // A file its name misnames is still read, by whichever decoder takes it.
            const wxBitmapType promised = type == wxBITMAP_TYPE_ANY ? promisedType(path) : type;
            std::vector<unsigned char> bytes;
            if ((promised == wxBITMAP_TYPE_JPEG || promised == wxBITMAP_TYPE_ANY) && readWholeFile(path, bytes))
                ok = decodeJpegInto(bytes, *bitmap);  // not a JPEG after all: the GUI library's readers
            ok = ok || ((image.LoadFile(path, promised) || (promised != type && image.LoadFile(path, type))) &&
                        oruBitmapSetFromImage(*bitmap, image));
        }
    }
    if (!ok) return nullptr;
    return bitmap;
}

}  // namespace

std::unique_ptr<oruBitmap> oruLoadBitmap(const wxString& rawPath, wxBitmapType type)
{
    const wxString path = oruNormaliseSkinPath(rawPath);
    FileStamp stamp;
    const bool stamped = !path.empty() && stampOf(path, stamp);
    std::unique_ptr<oruBitmap> bitmap = stamped ? cachedPicture(path, type, stamp) : nullptr;
    if (!bitmap) {
        bitmap = decodePicture(path, type);
        if (bitmap && stamped) keepPicture(path, type, stamp, std::make_shared<const oruBitmap>(*bitmap));
    }
    if (bitmap) {
        ORU_LOG(ORU_LOG_VERBOSE, "Image %s: %d x %d pixels. Loaded ok.", (const char*)path.utf8_str(),
                bitmap->GetWidth(), bitmap->GetHeight());
        return bitmap;
    }
    ORU_LOG(ORU_LOG_VERBOSE, "Image %s:  Failed loading.", (const char*)path.utf8_str());
    return nullptr;
}

std::unique_ptr<oruBitmap> oruDecodeBitmap(const wxString& rawPath, wxBitmapType type)
{
    return decodePicture(oruNormaliseSkinPath(rawPath), type);
}

namespace {
long long picturesTakenAhead();
}  // namespace

oruPictureCacheState oruPictureCacheStats()
{
    const long long taken = picturesTakenAhead();  // its lock first: never both at once
    PictureCache& c = pictureCache();
    std::lock_guard<std::mutex> guard(c.lock);
    return {int(c.entries.size()), c.bytes, c.limit, c.hits, c.decodes, c.prefetched, taken};
}

size_t oruSetPictureCacheLimit(size_t bytes)
{
    PictureCache& c = pictureCache();
    std::vector<PictureCache::Entry> dropped;  // destroyed after the lock
    std::lock_guard<std::mutex> guard(c.lock);
    const size_t previous = c.limit;
    c.limit = bytes;
    c.makeRoom(0, dropped);
    return previous;
}

void oruClearPictureCache()
{
    PictureCache& c = pictureCache();
    std::vector<PictureCache::Entry> dropped;  // destroyed after the lock
    std::lock_guard<std::mutex> guard(c.lock);
    dropped.swap(c.entries);
    c.bytes = 0;
}

// ---------------------------------------------------------------------------------------
// Decoding ahead.

namespace {

// The pictures to decode ahead and the threads that decode them, one batch at a time.
struct Prefetch {
    std::mutex lock;                    // guards the fields below
    std::vector<wxString> paths;        // the batch, in order
    size_t next = 0;                    // the next path to take
    int active = 0;                     // workers that have not left their loop
    long long taken = 0;                // paths the workers took, in all batches
    std::vector<std::thread> workers;
    std::atomic<bool> stop{false};
    std::atomic<bool> behind{false};    // the workers yield to the GUI thread

    ~Prefetch() { halt(); }

    // Stops the workers after the picture each decodes now, and waits for them (`wait`), or
    // leaves them to end by themselves: with the batch gone they find nothing more to take.
    void halt(bool wait = true)
    {
        std::vector<std::thread> running;
        {
            std::lock_guard<std::mutex> guard(lock);
            paths.clear();
            next = 0;
            if (!wait) return;
            stop = true;
            running.swap(workers);
        }
        for (std::thread& t : running) t.join();
        std::lock_guard<std::mutex> guard(lock);
        stop = false;
    }

    bool take(wxString& path)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (stop || next >= paths.size()) {
            --active;
            return false;
        }
        path = paths[next++];
        ++taken;
        return true;
    }

    void work()
    {
        bool yielding = false;
        wxString path;
        while (take(path)) {
            // Behind the GUI thread once it asks for pictures itself: it decodes what it needs
            // now and never waits here.
            if (behind && !yielding) {
                oruLowerCurrentThreadPriority(10);
                yielding = true;
            }
            FileStamp stamp;
            if (!stampOf(path, stamp) || isKept(path, wxBITMAP_TYPE_ANY, stamp)) continue;
            if (std::unique_ptr<oruBitmap> decoded = decodePicture(path, wxBITMAP_TYPE_ANY))
                keepPicture(path, wxBITMAP_TYPE_ANY, stamp, std::shared_ptr<const oruBitmap>(std::move(decoded)), true);
        }
    }
};

Prefetch& prefetch()
{
    // A worker's wxLogNull keeps its state in wx's record of the worker's thread, which wx frees
    // with a list of all such records that it makes when a thread other than the main one first
    // asks for its logging state. Made here first, that list outlives the batches below: at the
    // process's exit their end joins workers still decoding (a host that quits while the
    // plug-in decodes ahead) before wx frees the records those workers use.
    static const bool threadRecordsFirst = [] {
        bool enabled = true;
        std::thread([&enabled] { enabled = wxLog::IsEnabled(); }).join();
        return enabled;
    }();
    (void)threadRecordsFirst;
    static Prefetch p;  // its end joins the workers
    return p;
}

long long picturesTakenAhead()
{
    Prefetch& p = prefetch();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.taken;
}

bool isPictureFile(const std::filesystem::path& file)
{
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".ogb";
}

}  // namespace

bool oruPrefetchPictures(const std::vector<wxString>& folders, int threads, bool behindGui)
{
    Prefetch& p = prefetch();
    const auto underWay = [&p, behindGui] {
        if (p.active == 0) return false;
        if (behindGui) p.behind = true;
        return true;
    };
    {
        std::lock_guard<std::mutex> guard(p.lock);
        if (underWay()) return false;  // the folders are not even listed
    }
    std::vector<wxString> paths;
    for (const wxString& folder : folders) {
        std::error_code error;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::string(folder.utf8_str()), error))
            if (isPictureFile(entry.path()) && entry.is_regular_file(error)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            paths.push_back(oruNormaliseSkinPath(folder + "/" + wxString::FromUTF8(name)));
    }
    std::lock_guard<std::mutex> guard(p.lock);
    if (underWay() || paths.empty()) return false;  // another caller's batch began meanwhile
    p.behind = behindGui;
    for (std::thread& t : p.workers) t.join();  // they have left their loops: at once
    p.workers.clear();
    p.paths = std::move(paths);
    p.next = 0;
    p.active = std::max(1, threads);
    for (int k = 0; k < p.active; ++k) p.workers.emplace_back([&p] { p.work(); });
    return true;
}

void oruStopPrefetchingPictures(bool wait) { prefetch().halt(wait); }

std::unique_ptr<oruBitmap> oruLoadBitmap(wxInputStream& stream, wxBitmapType type)
{
    auto bitmap = std::make_unique<oruBitmap>();
    wxImage image;
    bool ok = false;
    {
        wxLogNull quiet;
        ok = image.LoadFile(stream, type) && oruBitmapSetFromImage(*bitmap, image);
    }
    if (!ok) {
        ORU_LOG(ORU_LOG_VERBOSE, "Image stream:  Failed loading.");
        return nullptr;
    }
    ORU_LOG(ORU_LOG_VERBOSE, "Image stream: %d x %d pixels. Loaded ok.", bitmap->GetWidth(), bitmap->GetHeight());
    return bitmap;
}

// ---------------------------------------------------------------------------------------
// The shared cache.

namespace {

struct oruSharedBitmapEntry {
    oruBitmap* bitmap;  // owned by the cache
    int count;          // users; at least 1 while the entry exists
    wxString path;      // as the first caller spelled it
};

// Made before main runs and left to the end: bitmaps still listed at exit are not deleted
// (their windows release them as they go).
struct SharedCache {
    std::mutex lock;
    std::vector<oruSharedBitmapEntry> entries;
};

SharedCache& cache()
{
    static SharedCache* c = new SharedCache;
    return *c;
}
[[maybe_unused]] const SharedCache& g_cacheAtStart = cache();

}  // namespace

oruBitmap* oruGetSharedBitmap(const wxString& rawPath)
{
    const wxString path = oruNormaliseSkinPath(rawPath);
    SharedCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    for (oruSharedBitmapEntry& e : c.entries)
        if (e.path.IsSameAs(path, false)) {
            ++e.count;
            ORU_LOG(ORU_LOG_STATUS, "Incremented shared bitmap");
            return e.bitmap;
        }
    ORU_LOG(ORU_LOG_STATUS, "Loading new shared bitmap");
    std::unique_ptr<oruBitmap> bitmap = oruLoadBitmap(path, wxBITMAP_TYPE_ANY);
    if (!bitmap) {
        ORU_LOG(ORU_LOG_ERROR, "Loading of shared bitmap failed");
        return nullptr;
    }
    ORU_LOG(ORU_LOG_STATUS, "Loaded shared bitmap");
    c.entries.push_back({bitmap.get(), 1, path});
    return bitmap.release();
}

void oruReleaseSharedBitmap(oruBitmap* bitmap)
{
    if (bitmap == nullptr) return;
    SharedCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
        if (it->bitmap != bitmap) continue;
        --it->count;
        ORU_LOG(ORU_LOG_STATUS, "Decremented shared bitmap");
        if (it->count == 0) {
            delete it->bitmap;
            c.entries.erase(it);
            ORU_LOG(ORU_LOG_STATUS, "Deleted shared bitmap");
        }
        return;
    }
    ORU_LOG(ORU_LOG_ERROR, "Unknown shared bitmap");
}

int oruSharedBitmapEntries()
{
    SharedCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    return int(c.entries.size());
}

int oruSharedBitmapCount(const wxString& path)
{
    SharedCache& c = cache();
    std::lock_guard<std::mutex> guard(c.lock);
    for (const oruSharedBitmapEntry& e : c.entries)
        if (e.path.IsSameAs(oruNormaliseSkinPath(path), false)) return e.count;
    return 0;
}

wxBitmap oruBitmapToOpaqueWxBitmap(const oruBitmap& bitmap)
{
    if (!bitmap.IsOk() || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return wxNullBitmap;
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    wxImage image(w, h, false);
    unsigned char* rgb = image.GetData();
    for (int y = 0; y < h; ++y) {
        const uint8_t* p = bitmap.rowPointer(y);
        for (int x = 0; x < w; ++x, p += 4, rgb += 3) {
            rgb[0] = p[2];
            rgb[1] = p[1];
            rgb[2] = p[0];
        }
    }
    return wxBitmap(image, 24);
}

bool oruCopyRgbFromWxBitmap(oruBitmap& bitmap, const wxBitmap& source)
{
    if (!bitmap.IsOk() || !source.IsOk()) return false;
    const wxImage image = source.ConvertToImage();
    if (image.GetWidth() != bitmap.GetWidth() || image.GetHeight() != bitmap.GetHeight()) return false;
    const unsigned char* rgb = image.GetData();
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        uint8_t* p = bitmap.rowPointer(y);
        for (int x = 0; x < bitmap.GetWidth(); ++x, p += 4, rgb += 3) {
            p[2] = rgb[0];
            p[1] = rgb[1];
            p[0] = rgb[2];
        }
    }
    return true;
}

void oruDrawFrame3D(wxDC& dc, const wxRect& rect, bool sunken, const wxColour& colour)
{
    if (!colour.IsOk()) return;
    auto shade = [&](int d) {
        auto ch = [d](int c) { return (unsigned char)std::clamp(c + d, 0, 255); };
        return wxPen(wxColour(ch(colour.Red()), ch(colour.Green()), ch(colour.Blue())), 1, wxPENSTYLE_SOLID);
    };
    wxPen light = shade(64), dark = shade(-64);
    if (sunken) std::swap(light, dark);
    const wxPen saved = dc.GetPen();
    const int x = rect.x, y = rect.y, r = rect.x + rect.width - 1, b = rect.y + rect.height - 1;
    dc.SetPen(light);
    dc.DrawLine(x, y, r, y);
    dc.SetPen(dark);
    dc.DrawLine(x, b, r, b);
    dc.DrawLine(r, y, r, b);
    dc.SetPen(light);
    dc.DrawLine(x, y, x, b);
    dc.SetPen(saved);
}
