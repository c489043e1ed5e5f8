// The test kernel driver: the simulated board behind \Device\BivraxDevice0,
// for running the Windows program under Wine. It hands every device-control
// request to the same board core as the Linux simulator, moves the caller's
// side of a copy with the requesting process's memory functions, and keeps
// the trace for the control tool (driverctl.h).
//
// One source for x86 and x64. On x64 the program, a 32-bit process, comes
// through WOW64: its requests keep their layouts, and their caller addresses
// are 32-bit addresses in that process. A 64-bit caller sends the same
// layouts; its caller addresses are the same 32-bit values, zero-extended.
//
// Built without a C runtime: nothing here has a constructor that must run at
// load time, and the only memory taken is one pool block for the trace.
#include <ntifs.h>

#include "board.h"
#include "boardctl.h"
#include "driverctl.h"

// Under Wine a native module may not import kernel32 or ntdll, but these
// from kernelbase load (see kernelbase.def).
extern "C" {
// MEMORY_BASIC_INFORMATION, which the kernel headers leave out.
struct MemoryInfo {
    void* base;
    void* allocation_base;
    ULONG allocation_protect;
    SIZE_T region_size;
    ULONG state;
    ULONG protect;
    ULONG type;
};
__declspec(dllimport) HANDLE __stdcall OpenProcess(ULONG access, LONG inherit, ULONG process_id);
__declspec(dllimport) SIZE_T
    __stdcall VirtualQueryEx(HANDLE process, const void* address, MemoryInfo* info, SIZE_T length);
__declspec(dllimport) LONG __stdcall ReadProcessMemory(HANDLE process, const void* address,
                                                       void* buffer, SIZE_T length, SIZE_T* done);
__declspec(dllimport) LONG
    __stdcall WriteProcessMemory(HANDLE process, void* address, const void* buffer, SIZE_T length,
                                 SIZE_T* done);
__declspec(dllimport) LONG __stdcall CloseHandle(HANDLE handle);

#if defined(_WIN64)
// Whether the request comes from a WOW64 process (ntoskrnl; not in mingw's
// headers). x86 Windows has no such function: every caller there is 32-bit.
__declspec(dllimport) BOOLEAN NTAPI IoIs32bitProcess(PIRP irp);
#endif

NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registry_path);
}

namespace {

constexpr ULONG kProcessVmRead = 0x0010;
constexpr ULONG kProcessVmWrite = 0x0020;
constexpr ULONG kProcessVmOperation = 0x0008;
constexpr ULONG kProcessQueryInformation = 0x0400;
constexpr ULONG kPoolTag = 0x76617242;  // 'Brav'
constexpr uint32_t kTraceCapacity = 1u << 20;

constinit boardsim::Board the_board;
KMUTEX the_lock;

// The trace: whole encoded events back to back, in request order.
uint8_t* trace_log = nullptr;
uint32_t trace_used = 0;
uint32_t trace_events = 0;
uint32_t trace_dropped = 0;

// Requesting processes opened and closed, for kProcesses.
uint32_t processes_opened = 0;
uint32_t processes_closed = 0;

UNICODE_STRING Name(const wchar_t* text) {
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, text);
    return name;
}

// A Win32 error as the status that the system turns back into the same code
// for the caller (the NTWIN32 facility carries a Win32 code as it is; the
// board refuses a configured code wider than its 16 bits).
NTSTATUS StatusOf(uint32_t error) {
    if (error == 0) {
        return STATUS_SUCCESS;
    }
    return static_cast<NTSTATUS>(0xC0070000u | (error & win32::kLargestErrorCode));
}

void Trace(void*, const boardsim::TraceEvent& event) {
    uint32_t data_length = event.data != nullptr ? event.data_length : 0;
    uint32_t size = winedriver::EncodedEventSize(data_length);
    if (trace_log == nullptr || size > kTraceCapacity - trace_used) {
        ++trace_dropped;
        return;
    }
    winedriver::EncodeTraceEvent(event, trace_log + trace_used);
    trace_used += size;
    ++trace_events;
}

bool FromA32bitProcess(PIRP irp) {
#if defined(_WIN64)
    return IoIs32bitProcess(irp) != FALSE;
#else
    (void)irp;
    return true;
#endif
}

// The process a file object's requests come from, opened on its first copy
// and kept until the file object closes, so that a click's two copies open
// and close no process: the handle in the file object's FsContext, the
// process id in FsContext2, both the driver's own to use. A request from
// another process through the same file object (an inherited handle) opens
// that one in its place. Only used under the_lock.
void CloseProcessOf(PFILE_OBJECT file) {
    if (file->FsContext != nullptr) {
        CloseHandle(file->FsContext);
        ++processes_closed;
    }
    file->FsContext = nullptr;
    file->FsContext2 = nullptr;
}

// Null when the process cannot be opened; the next copy tries again.
HANDLE ProcessFor(PFILE_OBJECT file, ULONG process_id) {
    if (file->FsContext != nullptr &&
        reinterpret_cast<ULONG_PTR>(file->FsContext2) == ULONG_PTR{process_id}) {
        return file->FsContext;
    }
    CloseProcessOf(file);
    HANDLE process = OpenProcess(
        kProcessVmRead | kProcessVmWrite | kProcessVmOperation | kProcessQueryInformation, 0,
        process_id);
    if (process != nullptr) {
        ++processes_opened;
        file->FsContext = process;
        file->FsContext2 = reinterpret_cast<void*>(ULONG_PTR{process_id});
    }
    return process;
}

// The caller's memory: the process that sent the request.
struct Requestor {
    PFILE_OBJECT file = nullptr;
    ULONG process_id = 0;
    bool is_32bit = true;

    // A 32-bit process has nothing at or above 4 GiB: a range that runs past
    // it is not the caller's (a WOW64 process's 64-bit part lies there).
    bool Holds(uint32_t address, uint32_t length) const {
        return !is_32bit || uint64_t{address} + length <= uint64_t{1} << 32;
    }

    HANDLE Open() const { return ProcessFor(file, process_id); }

    // Whether the caller itself could read (or write) the whole range: every
    // page of it committed, not a guard page, and with a protection that
    // allows it. The process-memory functions do not ask; writing, they even
    // lift a read-only page's protection for the copy, so a driver that copied
    // on their word could change a caller's code or constants.
    static bool Allows(HANDLE handle, uint32_t address, uint32_t length, bool write) {
        constexpr ULONG kWritable =
            PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        constexpr ULONG kReadable = kWritable | PAGE_READONLY | PAGE_EXECUTE_READ;
        uint64_t at = address;
        uint64_t end = at + length;
        while (at < end) {
            MemoryInfo info{};
            if (VirtualQueryEx(handle, reinterpret_cast<const void*>(static_cast<ULONG_PTR>(at)),
                               &info, sizeof info) != sizeof info) {
                return false;
            }
            if (info.state != MEM_COMMIT || (info.protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 ||
                (info.protect & (write ? kWritable : kReadable)) == 0) {
                return false;
            }
            // The region holds pages alike from `base` on: the next one
            // starts after it.
            uint64_t next = reinterpret_cast<ULONG_PTR>(info.base) + uint64_t{info.region_size};
            if (next <= at) {
                return false;
            }
            at = next;
        }
        return true;
    }
};

bool ReadCaller(void* context, uint32_t address, uint8_t* into, uint32_t length) {
    const auto* requestor = static_cast<const Requestor*>(context);
    if (!requestor->Holds(address, length)) {
        return false;
    }
    HANDLE process = requestor->Open();
    if (process == nullptr || !Requestor::Allows(process, address, length, false)) {
        return false;
    }
    SIZE_T done = 0;
    return ReadProcessMemory(process,
                             reinterpret_cast<const void*>(static_cast<ULONG_PTR>(address)), into,
                             length, &done) != 0 &&
           done == length;
}

bool WriteCaller(void* context, uint32_t address, const uint8_t* from, uint32_t length) {
    const auto* requestor = static_cast<const Requestor*>(context);
    if (!requestor->Holds(address, length)) {
        return false;
    }
    HANDLE process = requestor->Open();
    if (process == nullptr || !Requestor::Allows(process, address, length, true)) {
        return false;
    }
    SIZE_T done = 0;
    return WriteProcessMemory(process, reinterpret_cast<void*>(static_cast<ULONG_PTR>(address)),
                              from, length, &done) != 0 &&
           done == length;
}

// kReadTrace: the encoded events from the given index on that fit the output.
uint32_t ReadTrace(const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t out_length,
                   uint32_t* returned) {
    namespace reply = winedriver::reply;
    if (in_length != 4 || out_length < reply::kHeader) {
        return win32::ERROR_INVALID_PARAMETER;
    }
    uint32_t first = bivrax::Load32(in);
    uint32_t at = 0;
    uint32_t index = 0;
    for (; index < first && index < trace_events; ++index) {
        at += winedriver::EncodedEventSize(
            bivrax::Load32(trace_log + at + winedriver::event::kDataLength));
    }
    uint32_t written = reply::kHeader;
    uint32_t count = 0;
    for (; index < trace_events; ++index) {
        uint32_t size = winedriver::EncodedEventSize(
            bivrax::Load32(trace_log + at + winedriver::event::kDataLength));
        if (size > out_length - written) {
            break;
        }
        for (uint32_t i = 0; i < size; ++i) {
            out[written + i] = trace_log[at + i];
        }
        written += size;
        at += size;
        ++count;
    }
    bivrax::Store32(out + reply::kTotal, trace_events);
    bivrax::Store32(out + reply::kFirst, first < trace_events ? first : trace_events);
    bivrax::Store32(out + reply::kCount, count);
    bivrax::Store32(out + reply::kDropped, trace_dropped);
    *returned = written;
    return win32::ERROR_SUCCESS;
}

// kProcesses: the requesting processes opened and closed so far.
uint32_t Processes(uint32_t in_length, uint8_t* out, uint32_t out_length, uint32_t* returned) {
    if (in_length != 0 || out_length != winedriver::kProcessesSize) {
        return win32::ERROR_INVALID_PARAMETER;
    }
    bivrax::Store32(out, processes_opened);
    bivrax::Store32(out + 4, processes_closed);
    *returned = winedriver::kProcessesSize;
    return win32::ERROR_SUCCESS;
}

// kCaller: the asker as the driver sees it.
uint32_t Caller(const Requestor& requestor, uint32_t in_length, uint8_t* out, uint32_t out_length,
                uint32_t* returned) {
    namespace c = winedriver::caller;
    if (in_length != 0 || out_length != c::kSize) {
        return win32::ERROR_INVALID_PARAMETER;
    }
    bivrax::Store32(out + c::kProcess, requestor.process_id);
    bivrax::Store32(out + c::kBits, requestor.is_32bit ? 32 : 64);
    bivrax::Store32(out + c::kDriverBits, sizeof(void*) * 8);
    *returned = c::kSize;
    return win32::ERROR_SUCCESS;
}

NTSTATUS Complete(PIRP irp, NTSTATUS status, ULONG_PTR information) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS NTAPI OnCreate(PDEVICE_OBJECT, PIRP irp) {
    KeWaitForSingleObject(&the_lock, Executive, KernelMode, FALSE, nullptr);
    the_board.Opened();
    KeReleaseMutex(&the_lock, FALSE);
    return Complete(irp, STATUS_SUCCESS, 0);
}

// The last handle of a file object closed: what was mapped through it is
// released, as a real driver's cleanup does, and the process kept for it is
// closed. (Wine sends IRP_MJ_CLOSE here; IRP_MJ_CLEANUP does not arrive.)
NTSTATUS NTAPI OnClose(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    KeWaitForSingleObject(&the_lock, Executive, KernelMode, FALSE, nullptr);
    the_board.ReleaseOwner(reinterpret_cast<ULONG_PTR>(stack->FileObject));
    CloseProcessOf(stack->FileObject);
    KeReleaseMutex(&the_lock, FALSE);
    return Complete(irp, STATUS_SUCCESS, 0);
}

NTSTATUS NTAPI OnDeviceControl(PDEVICE_OBJECT, PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    uint32_t code = stack->Parameters.DeviceIoControl.IoControlCode;
    uint32_t in_length = stack->Parameters.DeviceIoControl.InputBufferLength;
    uint32_t out_length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    // Every request of ours is buffered: for any other transfer method the
    // system buffer is not what the caller sent, so nothing in it is looked at.
    if ((code & 3) != METHOD_BUFFERED) {
        return Complete(irp, StatusOf(win32::ERROR_INVALID_FUNCTION), 0);
    }
    // Buffered: one system buffer holds the input and receives the output.
    auto* buffer = static_cast<uint8_t*>(irp->AssociatedIrp.SystemBuffer);
    if (buffer == nullptr && (in_length != 0 || out_length != 0)) {
        return Complete(irp, StatusOf(win32::ERROR_INVALID_PARAMETER), 0);
    }
    Requestor requestor;
    requestor.file = stack->FileObject;
    requestor.process_id =
        static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(PsGetProcessId(IoGetRequestorProcess(irp))));
    requestor.is_32bit = FromA32bitProcess(irp);
    boardsim::CallerAccess caller;
    caller.context = &requestor;
    caller.read = &ReadCaller;
    caller.write = &WriteCaller;

    uint32_t returned = 0;
    uint32_t error;
    KeWaitForSingleObject(&the_lock, Executive, KernelMode, FALSE, nullptr);
    if (code == winedriver::kReadTrace) {
        error = ReadTrace(buffer, in_length, buffer, out_length, &returned);
    } else if (code == winedriver::kProcesses) {
        error = Processes(in_length, buffer, out_length, &returned);
    } else if (code == winedriver::kCaller) {
        error = Caller(requestor, in_length, buffer, out_length, &returned);
    } else {
        error = the_board.Dispatch(reinterpret_cast<ULONG_PTR>(stack->FileObject), code, buffer,
                                   in_length, buffer, out_length, &returned, caller);
    }
    KeReleaseMutex(&the_lock, FALSE);
    if (returned > out_length) {
        returned = out_length;
    }
    return Complete(irp, StatusOf(error), error == 0 ? returned : 0);
}

void FreeTrace() {
    if (trace_log != nullptr) {
        ExFreePoolWithTag(trace_log, kPoolTag);
        trace_log = nullptr;
    }
}

void NTAPI OnUnload(PDRIVER_OBJECT driver) {
    UNICODE_STRING link = Name(L"\\DosDevices\\BivraxDevice0");
    IoDeleteSymbolicLink(&link);
    if (driver->DeviceObject != nullptr) {
        IoDeleteDevice(driver->DeviceObject);
    }
    FreeTrace();
}

}  // namespace

extern "C" NTSTATUS NTAPI DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    // A fresh board on every start: `net stop` + `net start` resets it.
    the_board = boardsim::Board();
    trace_used = trace_events = trace_dropped = 0;
    processes_opened = processes_closed = 0;
    trace_log =
        static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, kTraceCapacity, kPoolTag));
    boardsim::TraceSink sink;
    sink.emit = &Trace;
    the_board.SetTraceSink(sink);
    KeInitializeMutex(&the_lock, 0);

    UNICODE_STRING device_name = Name(L"\\Device\\BivraxDevice0");
    PDEVICE_OBJECT device = nullptr;
    // Secure open: an open of a name below the device (\\.\BivraxDevice0\x)
    // is checked against the device's security as an open of the device is.
    NTSTATUS status = IoCreateDevice(driver, 0, &device_name, FILE_DEVICE_UNKNOWN,
                                     FILE_DEVICE_SECURE_OPEN, FALSE, &device);
    if (!NT_SUCCESS(status)) {
        FreeTrace();
        return status;
    }
    UNICODE_STRING link = Name(L"\\DosDevices\\BivraxDevice0");
    status = IoCreateSymbolicLink(&link, &device_name);
    if (!NT_SUCCESS(status)) {
        IoDeleteDevice(device);
        FreeTrace();
        return status;
    }
    device->Flags |= DO_BUFFERED_IO;
    device->Flags &= ~DO_DEVICE_INITIALIZING;

    driver->MajorFunction[IRP_MJ_CREATE] = &OnCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = &OnClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &OnDeviceControl;
    driver->DriverUnload = &OnUnload;
    return STATUS_SUCCESS;
}
