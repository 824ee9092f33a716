/* xlsxwriter-peer constant|shared OUT.xlsx SHEET.csv...: libxlsxwriter writing the cells of the
 * CSV files, one worksheet each, the way Nuvexo's export lays them out (a row of names, then
 * texts in the text number format). The CSV files are read into memory first; only the writing
 * is timed. "constant" streams rows with inline strings, "shared" keeps the workbook and its
 * shared-string table in memory. Prints one JSON object. */
#include <xlsxwriter.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* One CSV file in memory. The cell at row r and column c is cells[r * columns + c], which holds
   only because read_sheet refuses rows of unequal length. */
typedef struct {
    char** cells; /* row-major; NULL for an empty field */
    size_t* widths;
    size_t rows, capacity;
    size_t columns;
    /* Room for 31 characters and the terminator, 31 being Excel's limit for a worksheet name. It
       must stay the last member, because read_sheet clears everything before it. */
    char name[32];
} Sheet;

static void fail(const char* what, const char* detail)
{
    fprintf(stderr, "xlsxwriter-peer: %s %s\n", what, detail ? detail : "");
    exit(1);
}

/* With a NULL block this is a plain allocation. Failure ends the process, so callers may overwrite
   their old pointer with the result without a check. */
static void* grow(void* block, size_t size)
{
    void* larger = realloc(block, size);
    if (!larger)
        fail("out of memory", NULL);
    return larger;
}

/* One CSV field from *cursor (RFC 4180 quoting); sets *last at the end of its record. */
static char* read_field(char** cursor, int* last)
{
    char* p = *cursor;
    size_t length = 0, size = 16;
    char* text = grow(NULL, size);
    int quoted = *p == '"';
    if (quoted)
        ++p;
    for (;; ++p) {
        if (*p == '\0')
            break;
        if (quoted) {
            /* Of a doubled quote the first is skipped and the second stored; a single one closes
               the quoted part without being stored. So "a ""b""" yields a "b", and commas or line
               feeds inside the quotes are kept as text. */
            if (*p == '"') {
                if (p[1] == '"') {
                    ++p;
                } else {
                    quoted = 0;
                    continue;
                }
            }
        } else if (*p == ',' || *p == '\n') {
            break;
        }
        /* Keeps one byte free for the terminator: a 16-byte buffer holds 15 characters, and the
           sixteenth doubles it to 32 first. */
        if (length + 1 >= size)
            text = grow(text, size *= 2);
        text[length++] = *p;
    }
    *last = *p != ',';
    *cursor = *p ? p + 1 : p;
    text[length] = '\0';
    /* A missing field and a quoted empty one both become NULL, which main writes as a blank cell. */
    if (length == 0) {
        free(text);
        return NULL;
    }
    return text;
}

static void read_sheet(const char* path, Sheet* sheet)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        fail("cannot read", path);
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    rewind(file);
    /* The extra byte holds the terminator that read_field and the record loop stop at. */
    char* data = grow(NULL, (size_t)size + 1);
    if (fread(data, 1, (size_t)size, file) != (size_t)size)
        fail("cannot read", path);
    data[size] = '\0';
    fclose(file);

    /* "3-DadosQXPEDIECF.csv" names the worksheet "DadosQXPEDIECF". */
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    const char* dash = strchr(base, '-');
    base = dash ? dash + 1 : base;
    snprintf(sheet->name, sizeof sheet->name, "%.*s", (int)strcspn(base, "."), base);

    /* Clears the counters and pointers but not the name just set, since the struct came from grow
       uninitialised. */
    memset(sheet, 0, offsetof(Sheet, name));
    char* cursor = data;
    size_t count = 0, capacity = 0;
    char** cells = NULL;
    /* A final line feed leaves the cursor on the terminator, so it adds no empty row. A final
       comma does not end its record, so one more empty field is read. */
    while (*cursor) {
        int last = 0;
        size_t in_row = 0;
        while (!last) {
            /* The new capacity is assigned before it is multiplied: 1024 cells at first, then
               2048, 4096 and so on. */
            if (count == capacity)
                cells = grow(cells, (capacity = capacity ? capacity * 2 : 1024) * sizeof *cells);
            cells[count++] = read_field(&cursor, &last);
            ++in_row;
        }
        if (sheet->columns == 0)
            sheet->columns = in_row;
        else if (in_row != sheet->columns)
            fail("ragged row in", path);
        ++sheet->rows;
    }
    /* The fields are separate copies, so the raw text can go before timing starts. */
    free(data);
    sheet->cells = cells;
}

static long status_kib(const char* key)
{
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    long value = -1;
    size_t length = strlen(key);
    /* Testing for the colon right after the key rules out longer names that begin with it. The
       result stays -1 if the file or the key is absent. */
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, key, length) == 0 && line[length] == ':')
            value = atol(line + length + 1);
    if (status)
        fclose(status);
    return value;
}

static int reset_peak(void)
{
    FILE* file = fopen("/proc/self/clear_refs", "w");
    if (!file)
        return 0;
    int written = fputs("5", file) >= 0;
    /* The write is buffered, so a refusal by the kernel may only show when fclose flushes it; both
       results count. */
    return fclose(file) == 0 && written;
}

int main(int argc, char** argv)
{
    if (argc < 4 || (strcmp(argv[1], "constant") != 0 && strcmp(argv[1], "shared") != 0))
        fail("usage: xlsxwriter-peer constant|shared OUT.xlsx SHEET.csv...", NULL);
    int sheet_count = argc - 3;
    Sheet* sheets = grow(NULL, sizeof(Sheet) * (size_t)sheet_count);
    for (int i = 0; i < sheet_count; ++i)
        read_sheet(argv[i + 3], &sheets[i]);

    /* Taken once all the CSV data is loaded and before any workbook exists, as the baseline to set
       against the later peak. */
    long loaded = status_kib("VmRSS");
    int reset = reset_peak();
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);

    lxw_workbook_options options = {0};
    options.constant_memory = strcmp(argv[1], "constant") == 0 ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(argv[2], &options);
    if (!book)
        fail("cannot create", argv[2]);
    lxw_format* literal = workbook_add_format(book);
    format_set_num_format(literal, "@");
    long long cells = 0;
    for (int i = 0; i < sheet_count; ++i) {
        const Sheet* sheet = &sheets[i];
        lxw_worksheet* out = workbook_add_worksheet(book, sheet->name);
        if (!out)
            fail("cannot add worksheet", sheet->name);
        for (size_t r = 0; r < sheet->rows; ++r) {
            /* Rows go out in ascending order, which constant memory mode requires because it
               flushes each row once a later one begins. */
            for (size_t c = 0; c < sheet->columns; ++c) {
                const char* text = sheet->cells[r * sheet->columns + c];
                lxw_format* format = r == 0 ? NULL : literal;
                /* libxlsxwriter ignores a blank without a format, so an empty name in the first
                   row leaves no cell, though the cell count still includes it. */
                lxw_error result = text ? worksheet_write_string(out, (lxw_row_t)r, (lxw_col_t)c, text, format)
                                        : worksheet_write_blank(out, (lxw_row_t)r, (lxw_col_t)c, format);
                if (result != LXW_NO_ERROR)
                    fail("cannot write a cell:", lxw_strerror(result));
            }
        }
        cells += (long long)sheet->rows * (long long)sheet->columns;
    }
    /* Closing assembles and saves the xlsx file, so it has to happen before the end time is taken. */
    lxw_error closed = workbook_close(book);
    if (closed != LXW_NO_ERROR)
        fail("cannot save:", lxw_strerror(closed));

    clock_gettime(CLOCK_MONOTONIC, &end);
    double seconds = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    printf("{\"seconds\":%.6f,\"cells\":%lld,\"rss_loaded_kib\":%ld,\"peak_kib\":%ld,\"peak_is_export_only\":%s}\n",
           seconds, cells, loaded, status_kib("VmHWM"), reset ? "true" : "false");
    return 0;
}
