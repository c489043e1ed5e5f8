// Decodes an image with Qt's own readers when the program is built and writes
// its pixels as a C++ array, so that a Qt program shows the same picture at
// start without decoding it (nor loading the reader's plugin) every time:
//
//   tavro-bake-image FORMAT WIDTHxHEIGHT IN OUT SYMBOL
//
// FORMAT is the pixel format the decode must give, rgb32 (0xffRRGGBB words)
// or argb32 (0xAARRGGBB, not premultiplied), and WIDTHxHEIGHT its size, which
// the program takes the picture to have. The pixels are kept as decoded,
// never converted, so that what the program makes of them is what it would
// make of the decode; a decode of another format or size fails the build
// instead. OUT defines SYMBOL, the pixels row by row.
//
//   tavro-bake-image --ppm IN OUT
//
// writes Qt's decode of IN to OUT as a PPM file instead, by Qt's own writer:
// what a test holds the pixels a program shows against.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--ppm") == 0) {
        QImage image;
        if (!image.load(QString::fromLocal8Bit(argv[2]))) {
            std::fprintf(stderr, "tavro-bake-image: %s: not an image Qt can read\n", argv[2]);
            return 1;
        }
        if (!image.save(QString::fromLocal8Bit(argv[3]), "PPM")) {
            std::fprintf(stderr, "tavro-bake-image: %s: cannot be written\n", argv[3]);
            return 1;
        }
        return 0;
    }
    int width = 0, height = 0;
    char rest = 0;
    if (argc != 6 || (std::strcmp(argv[1], "rgb32") != 0 && std::strcmp(argv[1], "argb32") != 0) ||
        std::sscanf(argv[2], "%dx%d%c", &width, &height, &rest) != 2) {
        std::fprintf(stderr,
                     "usage: tavro-bake-image rgb32|argb32 WIDTHxHEIGHT IN OUT SYMBOL\n"
                     "       tavro-bake-image --ppm IN OUT\n");
        return 2;
    }
    const char* format = argv[1];
    const char* in = argv[3];
    const char* out_path = argv[4];
    const char* symbol = argv[5];
    const QImage::Format wanted =
        std::strcmp(format, "rgb32") == 0 ? QImage::Format_RGB32 : QImage::Format_ARGB32;

    QFile file(QString::fromLocal8Bit(in));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tavro-bake-image: %s: %s\n", in, qPrintable(file.errorString()));
        return 1;
    }
    QImage image;
    if (!image.loadFromData(file.readAll())) {
        std::fprintf(stderr, "tavro-bake-image: %s: not an image Qt can read\n", in);
        return 1;
    }
    if (image.format() != wanted || image.width() != width || image.height() != height) {
        std::fprintf(
            stderr, "tavro-bake-image: %s: Qt decodes it as %d x %d of format %d, not %s %s\n", in,
            image.width(), image.height(), static_cast<int>(image.format()), argv[2], format);
        return 1;
    }

    std::FILE* out = std::fopen(out_path, "w");
    if (out == nullptr) {
        std::perror(out_path);
        return 1;
    }
    const QByteArray name = QFileInfo(QString::fromLocal8Bit(in)).fileName().toLocal8Bit();
    std::fprintf(out,
                 "// Written by tavro-bake-image: Qt's decode of %s, %d x %d, %s.\n"
                 "#include <cstdint>\n\nalignas(16) extern const uint32_t %s[] = {\n",
                 name.constData(), width, height, format, symbol);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            std::fprintf(out, "0x%08x,%c", static_cast<unsigned>(row[x]), x % 8 == 7 ? '\n' : ' ');
        }
        std::fputc('\n', out);
    }
    std::fputs("};\n", out);
    const bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || failed) {
        std::perror(out_path);
        std::remove(out_path);
        return 1;
    }
    return 0;
}
