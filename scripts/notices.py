"""The third-party notices of a release artifact, written from what its
programs contain (third_party.py): a text file for the Windows zips, which
carries every license text it refers to, and Debian's machine-readable
copyright file for the .deb, which refers to /usr/share/common-licenses as
Debian does."""
import os
import re
import textwrap

RULE = "-" * 79
COMMON_LICENSES = "/usr/share/common-licenses"


def merged(contents_list):
    """(library, version, copyright file, programs containing it), by name."""
    found = {}
    for contents in contents_list:
        for library in contents.libraries:
            entry = found.setdefault(library, [contents.versions.get(library), contents.notices[library], []])
            entry[2].append(contents.label)
    return [(library, *found[library]) for library in sorted(found, key=lambda lib: lib.name.lower())]


def source_line(library, version):
    if not version:
        return f"Debian source package {library.source}"
    return (f"Debian source package {library.source}, version {version}: "
            f"https://sources.debian.org/src/{library.source}/{version}/")


def referred_licenses(texts):
    """Each license text in /usr/share/common-licenses the texts name, in the
    order first named, with the names it goes by there (GPL is GPL-3)."""
    found = {}
    for text in texts:
        for name in re.findall(re.escape(COMMON_LICENSES) + r"/([A-Za-z0-9+_.-]*[A-Za-z0-9+_-])", text):
            path = os.path.join(COMMON_LICENSES, name)
            if os.path.isfile(path):
                names = found.setdefault(os.path.realpath(path), [])
                if name not in names:
                    names.append(name)
    return found


def windows_notices(title, programs, contents_list):
    entries = merged(contents_list)
    with_notice = [e for e in entries if e[2]]
    without = [e for e in entries if not e[2]]
    heading = f"Third-party notices: {title}"
    out = [heading, "=" * len(heading), ""]
    out += textwrap.wrap(f"{programs} are Duoglint's own code, under the MIT License (LICENSE.txt), linked "
                         "with code from the libraries below. The list is made from what the programs' links "
                         "used, so it names what they contain.", 79) + [""]
    for library, version, _, labels in with_notice:
        out += [f"  {library.name} {version or ''}".rstrip(), f"      in {', '.join(labels)}"]
    if without:
        out += ["", "Also contained, under licenses that ask for no notice:"]
        out += [f"  {library.name} ({library.source} {version or ''})".rstrip() for library, version, _, _ in without]
    out += ["", "Each library's copyright and license follow as Debian distributes them,",
            "then the full text of every license they refer to in " + COMMON_LICENSES + ".",
            "Debian keeps the source code of each version at the address given.", ""]
    texts = []
    for library, version, copyright_file, labels in with_notice:
        text = open(copyright_file, encoding="utf-8").read().rstrip("\n")
        texts.append(text)
        out += [RULE, library.name, source_line(library, version), "In " + ", ".join(labels), RULE, "", text, ""]
    for target, names in referred_licenses(texts).items():
        out += [RULE, " and ".join(f"{COMMON_LICENSES}/{name}" for name in names), RULE, ""]
        out += [open(target, encoding="utf-8").read().rstrip("\n"), ""]
    return "\n".join(out) + "\n"


def dep5_text(text):
    """Text as the continuation lines of a field: indented, empty lines as '.'."""
    return "\n".join(" " + line.rstrip() if line.strip() else " ." for line in text.rstrip("\n").split("\n"))


def license_name(library):
    return re.sub(r"[^A-Za-z0-9+_.-]+", "-", library.name).strip("-") + "-notice"


def debian_copyright(version, project_license, program, contents):
    entries = merged([contents])
    with_notice = [e for e in entries if e[2]]
    without = [e for e in entries if not e[2]]
    licenses = " and ".join(["Expat"] + [license_name(e[0]) for e in with_notice])
    described = "; ".join(f"{library.name} ({source_line(library, v)}), under {license_name(library)}"
                          for library, v, _, _ in with_notice) + "."
    if without:
        described += "\nAlso contained, under licenses that ask for no notice: " + "; ".join(
            f"{library.name} ({library.source} {v or ''})" for library, v, _, _ in without) + "."
    described = "\n".join(line for paragraph in described.split("\n") for line in textwrap.wrap(paragraph, 78))
    out = ["Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
           "Upstream-Name: Duoglint",
           f"Source: duoglint-{version}.tar.gz, released with this package",
           "",
           "Files: *",
           "Copyright: 2026 Duoglint project",
           "License: Expat",
           "",
           f"Files: {program}",
           "Copyright: 2026 Duoglint project",
           " and the holders named in the notices below",
           f"License: {licenses}",
           "Comment: The program is Duoglint's own code linked with code from the",
           " libraries below, as the program's link used them:",
           dep5_text(described),
           "",
           "License: Expat",
           dep5_text(project_license)]
    for library, v, copyright_file, _ in with_notice:
        out += ["", f"License: {license_name(library)}",
                dep5_text(f"Debian's copyright file of {library.name} ({library.source} {v or ''}):".replace(" )", ")")),
                " .",
                dep5_text(open(copyright_file, encoding="utf-8").read())]
    return "\n".join(out) + "\n"
