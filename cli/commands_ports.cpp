// ports: the serial and parallel devices the port names stand for, and the USB printers the
// probe sees, with whether this user may open each and what to do when not.
#include "commands.h"

#include "exit_codes.h"
#include "qz4100.h"
#include "report.h"
#include "qzcommon/port_names.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qzcli {
namespace {

constexpr int kComPorts = 16;
constexpr int kLptPorts = 3;

struct PortEntry {
    std::string kind; // "serial", "parallel", "usb"
    std::string name; // what --port takes
    std::string device;
    std::string model; // USB: the model table's label
    bool accessible = false;
    std::string advice; // what to do when not accessible
};

std::string groupOf(const struct stat &st) {
    const group *g = ::getgrgid(st.st_gid);
    return g ? g->gr_name : std::to_string(st.st_gid);
}

// Fills in access and advice; false when the device does not exist.
bool inspect(PortEntry &e) {
    struct stat st {};
    if (::stat(e.device.c_str(), &st) != 0)
        return false;
    e.accessible = ::access(e.device.c_str(), R_OK | W_OK) == 0;
    if (!e.accessible) {
        // Joining the node's group helps only when the group may read and write it, and root's
        // group is no group to join.
        const bool groupMay = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
        if (groupMay && st.st_gid != 0) {
            const std::string group = groupOf(st);
            e.advice = "no read/write access: join the group '" + group + "' (sudo usermod -aG " + group +
                       " $USER, then log in again)";
            if (e.kind == "usb")
                e.advice += ", or install the kit's udev rule (README: Install)";
        } else if (e.kind == "usb") {
            e.advice = "only root may open it: install the kit's udev rule (README: Install), then unplug and "
                       "plug in the printer";
        } else {
            e.advice = "only root may open it: add a udev rule giving it a group, e.g. KERNEL==\"" +
                       e.device.substr(e.device.rfind('/') + 1) +
                       "\", GROUP=\"dialout\", MODE=\"0660\" in /etc/udev/rules.d/, then join that group";
        }
    }
    return true;
}

// The numbered ports (COM1.., LPT1..) and the devices the port-name rule gives them.
void addNumbered(std::vector<PortEntry> &out, const char *kind, const char *prefix, int count) {
    for (int n = 1; n <= count; ++n) {
        const std::string name = prefix + std::to_string(n);
        PortEntry e{kind, name, qz::common::devicePathFor(name), "", false, ""};
        if (inspect(e))
            out.push_back(e);
    }
}

// USB serial adapters and other terminals a device path names directly.
void addOtherSerial(std::vector<PortEntry> &out) {
    DIR *d = ::opendir("/dev");
    if (!d)
        return;
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n.rfind("ttyUSB", 0) == 0 || n.rfind("ttyACM", 0) == 0)
            names.push_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        PortEntry e{"serial", "/dev/" + n, "/dev/" + n, "", false, ""};
        if (inspect(e))
            out.push_back(e);
    }
}

bool addUsb(std::vector<PortEntry> &out, std::string &error) {
    int32_t count = 0;
    if (qzUsbPrinters(nullptr, 0, &count) != QZ_USB_LISTED) {
        error = "the list of USB printers cannot be read";
        return false;
    }
    std::vector<QzUsbPrinter> list(static_cast<std::size_t>(count));
    if (count > 0 && qzUsbPrinters(list.data(), count, &count) != QZ_USB_LISTED) {
        error = "the list of USB printers cannot be read";
        return false;
    }
    for (int32_t i = 0; i < std::min<int32_t>(count, static_cast<int32_t>(list.size())); ++i) {
        const QzUsbPrinter &p = list[static_cast<std::size_t>(i)];
        PortEntry e{"usb",  p.probed ? "usb" : p.node,
                    p.node, p.model[0] ? p.model : std::string("vid_") + p.vendorId + " pid_" + p.productId,
                    false,  ""};
        if (!p.probed)
            e.model += " (not in the model table: use its device path)";
        if (!inspect(e))
            e.advice = "the device node is missing";
        out.push_back(e);
    }
    return true;
}

} // namespace

int runPorts(bool json) {
    std::vector<PortEntry> ports;
    addNumbered(ports, "serial", "COM", kComPorts);
    addOtherSerial(ports);
    addNumbered(ports, "parallel", "LPT", kLptPorts);
    std::string error;
    const bool usbListed = addUsb(ports, error);
    if (json) {
        // One document: the list, and whether the USB printers could be listed at all.
        std::string list;
        for (const PortEntry &e : ports)
            list += std::string(list.empty() ? "" : ",") + "\n  " +
                    JsonObject()
                        .text("kind", e.kind)
                        .text("port", e.name)
                        .text("device", e.device)
                        .raw("model", e.model.empty() ? "null" : jsonString(e.model))
                        .flag("accessible", e.accessible)
                        .raw("advice", e.advice.empty() ? "null" : jsonString(e.advice))
                        .str();
        JsonObject doc;
        doc.flag("ok", usbListed).number("exit", usbListed ? kExitOk : kExitPortFailed);
        if (!usbListed)
            doc.text("error", error);
        reportDocument(doc.raw("ports", "[" + list + (list.empty() ? "]" : "\n]")).str());
    } else {
        if (ports.empty())
            std::printf("no serial, parallel or USB printer ports found\n");
        for (const PortEntry &e : ports) {
            std::printf("%-8s %-14s %-20s %s%s\n", e.kind.c_str(), e.name.c_str(), e.device.c_str(),
                        e.accessible ? "ok" : "NO ACCESS", e.model.empty() ? "" : ("  " + e.model).c_str());
            if (!e.advice.empty())
                std::printf("         %s\n", e.advice.c_str());
        }
        if (!std::any_of(ports.begin(), ports.end(), [](const PortEntry &e) { return e.kind == "usb"; }))
            std::printf("usb      no USB printer found\n");
    }
    if (!usbListed)
        return fail(kExitPortFailed, error);
    return kExitOk;
}

} // namespace qzcli
