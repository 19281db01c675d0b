"""What code from others a shipped program contains, and the notices it owes.

Every file a program's link used is claimed by a line of
packaging/third-party.txt or found to be the project's own: the archive
members and objects its link map (<program>.map, written by the linker)
names, and the headers its own objects included (ninja's dependency log). A
shared library is a dependency, not contents; so is a header of a package
whose shared library the program links. Anything else is unclaimed, and an
unclaimed file is an error: the notices would be incomplete.

    third_party.py check BUILD_TREE PROGRAM...

lists what each program contains and exits 1 when a file is unclaimed. The
release packaging (scripts/package) uses the same reading to write the
notices.
"""
import dataclasses
import fnmatch
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "packaging", "third-party.txt")


@dataclasses.dataclass(frozen=True)
class Library:
    name: str
    source: str
    copyright: str | None  # None: the license asks for no notice
    claims: tuple[str, ...]


def read_table(path=TABLE):
    libraries = []
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        fields = [field.strip() for field in line.split("|")]
        if len(fields) != 4 or not all(fields):
            raise ValueError(f"{path}:{number}: expected library | source | copyright | claims")
        name, source, copyright_file, claims = fields
        libraries.append(Library(name, source, None if copyright_file == "-" else copyright_file,
                                 () if claims == "-" else tuple(c.strip() for c in claims.split(","))))
    return libraries


# ---------------------------------------------------------------------------
# A build tree and what its linker and ninja recorded.

def read_cache(build_dir):
    values = {}
    for line in open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8"):
        match = re.match(r"^([A-Za-z_0-9]+):[A-Z]+=(.*)$", line.rstrip("\n"))
        if match:
            values[match.group(1)] = match.group(2)
    return values


class Tree:
    def __init__(self, build_dir):
        self.build = os.path.abspath(build_dir)
        cache = read_cache(self.build)
        self.source = os.path.abspath(cache["CMAKE_HOME_DIRECTORY"])
        self.deps_prefix = cache.get("DUOGLINT_DEPS_PREFIX", "")
        self.ninja = cache.get("CMAKE_MAKE_PROGRAM", "ninja")
        self._deps = None

    def path(self, recorded):
        return os.path.normpath(os.path.join(self.build, recorded))

    def own(self, path):
        """True for the project's sources and what this tree built of them."""
        def under(folder):
            return path == folder or path.startswith(folder + os.sep)
        if under(self.build):
            return not under(os.path.join(self.build, "third_party"))
        return under(self.source) and not under(os.path.join(self.source, "build"))

    def headers_of(self, obj):
        """The files the object's compilation read, or None when ninja has no record."""
        if self._deps is None:
            self._deps = read_ninja_deps(self)
        return self._deps.get(obj)

    def objects_named(self, target, member):
        """The objects CMake built for `target` whose file name is `member`."""
        if self._deps is None:
            self._deps = read_ninja_deps(self)
        marker = os.sep + target + ".dir" + os.sep
        return [obj for obj in self._deps if os.path.basename(obj) == member and marker in obj]


def read_ninja_deps(tree):
    listing = subprocess.run([tree.ninja, "-C", tree.build, "-t", "deps"], check=True,
                             capture_output=True, text=True).stdout
    deps, current = {}, None
    for line in listing.splitlines():
        if line and not line[0].isspace():
            current = tree.path(line.split(": #deps")[0])
            deps[current] = []
        elif line.strip() and current is not None:
            deps[current].append(tree.path(line.strip()))
    return deps


@dataclasses.dataclass
class LinkMap:
    members: list  # (archive, member) pulled into the program
    objects: list  # object files linked as they are
    shared: list   # shared libraries: dependencies, not contents


def read_link_map(tree, path):
    members, objects, shared = [], [], []
    in_members = False
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        if line.startswith("Archive member included"):
            in_members = True
            continue
        if in_members:
            if line.startswith(("Discarded input sections", "Allocating common symbols", "Memory Configuration")):
                in_members = False
                continue
            match = re.match(r"^(\S+)\(([^()\s]+)\)(\s|$)", line)
            if match:
                members.append((tree.path(match.group(1)), match.group(2)))
            continue
        match = re.match(r"^LOAD (\S+)$", line)
        if not match:
            continue
        loaded = tree.path(match.group(1))
        if re.search(r"\.so(\.[0-9]+)*$", loaded):
            shared.append(loaded)
        elif not loaded.endswith(".a"):
            objects.append(loaded)
    return LinkMap(members, objects, shared)


# ---------------------------------------------------------------------------
# Which Debian package installed a file, and from which source.

class Dpkg:
    def __init__(self):
        self._owner = {}
        self._source = {}

    def _search(self, paths):
        found = {}
        if paths:
            listing = subprocess.run(["dpkg-query", "-S", *paths], capture_output=True, text=True).stdout
            for line in listing.splitlines():
                if line.startswith("diversion by"):
                    continue
                packages, _, path = line.partition(": ")
                found[path] = packages.split(",")[0].strip()
        return found

    def owners(self, paths):
        """Each path's package, trying the other spelling of a merged /usr."""
        wanted = [p for p in dict.fromkeys(paths) if p not in self._owner]
        found = self._search(wanted)
        spelled = {}
        for path in wanted:
            if path in found:
                continue
            for other in (os.path.realpath(path), re.sub(r"^/usr/", "/", path), "/usr" + path):
                if other != path and os.path.exists(other):
                    spelled.setdefault(other, path)
        for other, package in self._search(list(spelled)).items():
            found.setdefault(spelled[other], package)
        for path in wanted:
            self._owner[path] = found.get(path)
        self._learn_sources([p for p in found.values() if p not in self._source])
        return {path: self._owner[path] for path in paths}

    def _learn_sources(self, packages):
        if not packages:
            return
        listing = subprocess.run(
            ["dpkg-query", "-W", "-f", "${binary:Package}\t${Package}\t${source:Package}\t${source:Version}\n",
             *dict.fromkeys(packages)], capture_output=True, text=True).stdout
        for line in listing.splitlines():
            qualified, plain, source, version = line.split("\t")
            self._source[qualified] = self._source[plain] = (source, version)

    def source(self, package):
        return self._source.get(package, (None, None))


# ---------------------------------------------------------------------------
# What one program contains.

@dataclasses.dataclass
class Contents:
    label: str
    libraries: dict  # Library -> sorted list of the files that showed it
    versions: dict   # Library -> its source package's version, where known
    notices: dict    # Library -> its copyright file, None when it needs no notice
    unclaimed: list  # what no line claims, each with why it is there


def claimed_by_glob(libraries, path):
    for library in libraries:
        if any(fnmatch.fnmatch(path, pattern) for pattern in library.claims):
            return library
    return None


def project_objects(tree, link_map, unclaimed):
    """The tree's own objects in the program: those linked as they are, and
    the ones CMake built for each member of the tree's own archives."""
    found = [obj for obj in link_map.objects if tree.own(obj)]
    for archive, member in link_map.members:
        if tree.own(archive):
            target = re.sub(r"^lib", "", os.path.basename(archive)[:-len(".a")])
            objects = tree.objects_named(target, member)
            found += objects
            if not objects:
                unclaimed.append(f"{archive}({member}): no object of this tree matches it")
    return found


def included_headers(tree, link_map, unclaimed):
    """Each header the program's own objects included, with one object that did."""
    headers = {}
    for obj in project_objects(tree, link_map, unclaimed):
        if obj.endswith(".res"):
            continue  # resources: our icon, manifest, dialog and version record
        recorded = tree.headers_of(obj)
        if recorded is None:
            unclaimed.append(f"{obj}: ninja has no record of what it included")
            continue
        for header in recorded:
            headers.setdefault(header, obj)
    return headers


def attribute(tree, program, label, libraries, dpkg):
    link_map = read_link_map(tree, program + ".map")
    unclaimed = []
    linked = {}  # file -> how the program used it
    for archive, member in link_map.members:
        linked.setdefault(archive, f"{archive}({member})")
    for obj in link_map.objects:
        linked.setdefault(obj, obj)
    headers = included_headers(tree, link_map, unclaimed)

    outside = [p for p in list(linked) + list(headers) if not tree.own(p)]
    owners = dpkg.owners(outside + link_map.shared)
    linked_sources = {dpkg.source(owners[p])[0] for p in link_map.shared if owners[p]}
    by_source = {}
    for library in libraries:
        by_source.setdefault(library.source, library)

    found, versions = {}, {}
    for path in outside:
        library = claimed_by_glob(libraries, path)
        source, version = dpkg.source(owners[path]) if owners[path] else (None, None)
        if library is None and path in headers and source in linked_sources:
            continue  # the header of a shared library the program links
        if library is None and source is not None:
            library = by_source.get(source)
        if library is None:
            why = linked.get(path) or f"{path}, included by {headers[path]}"
            unclaimed.append(f"{why}: " + (f"from Debian source package {source}, which has no line"
                                            if source else "no line claims it and no Debian package installed it"))
            continue
        found.setdefault(library, set()).add(linked.get(path, path))
        if version:
            versions[library] = version
    notices = {library: expand(library.copyright, tree) for library in found}
    for library in found:
        if library not in versions:
            versions[library] = notice_version(notices[library], dpkg)
        if notices[library] and not os.path.exists(notices[library]):
            unclaimed.append(f"{library.name}: its notice {notices[library]} does not exist")
    return Contents(label, {lib: sorted(paths) for lib, paths in found.items()}, versions, notices,
                    sorted(unclaimed))


def expand(copyright_file, tree):
    if copyright_file is None:
        return None
    return copyright_file.replace("{deps}", tree.deps_prefix or "{deps}")


def notice_version(copyright_file, dpkg):
    """The version of the source a notice comes from: its package's, or for a
    library built from source, the changelog's beside it."""
    if copyright_file is None:
        return None
    package = dpkg.owners([copyright_file])[copyright_file]
    if package:
        return dpkg.source(package)[1]
    changelog = os.path.join(os.path.dirname(copyright_file), "changelog.Debian")
    if os.path.exists(changelog):
        match = re.match(r"^\S+ \(([^)]+)\)", open(changelog, encoding="utf-8").readline())
        if match:
            return match.group(1)
    return None


def report(contents):
    lines = [f"{contents.label}:"]
    for library in sorted(contents.libraries, key=lambda lib: lib.name.lower()):
        version = contents.versions.get(library) or "version unknown"
        notice = "notice" if library.copyright else "no notice needed"
        lines.append(f"  {library.name} ({library.source} {version}; {notice}): "
                     f"{len(contents.libraries[library])} files")
    lines += [f"  UNCLAIMED {item}" for item in contents.unclaimed]
    return "\n".join(lines)


def main(argv):
    if len(argv) < 3 or argv[0] != "check":
        print(__doc__.strip(), file=sys.stderr)
        return 2
    tree = Tree(argv[1])
    libraries, dpkg = read_table(), Dpkg()
    failed = False
    for program in argv[2:]:
        contents = attribute(tree, os.path.abspath(program), os.path.relpath(program, tree.build), libraries, dpkg)
        print(report(contents))
        failed |= bool(contents.unclaimed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
