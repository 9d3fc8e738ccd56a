#!/usr/bin/env python3
"""Lists the types and lambdas declared inside an anonymous namespace in the
given C++ sources. The Visual C++ ABI names such a type after a hash of the
source file's path, and the PDB keeps the name, so two checkouts at two paths
would build different bytes: the library's types go in its own namespace.
Exits 1 when it finds any."""
import re
import sys

DECLARATION = re.compile(r"^\s*(?:struct|class|union|enum(?:\s+class)?)\s+\w+[^;]*$")
LAMBDA = re.compile(r"\[[\w&=, ]*\]\s*\(")

found = 0
for path in sys.argv[1:]:
    depth = 0
    anonymous = []  # the depths at which anonymous namespaces opened
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        code = line.split("//", 1)[0]
        if anonymous and (DECLARATION.match(code) or LAMBDA.search(code)):
            print(f"{path}:{number}: a type in an anonymous namespace: {line.strip()}")
            found += 1
        if re.match(r"^\s*namespace\s*\{", code):
            anonymous.append(depth)
        for char in code:
            if char == "{":
                depth += 1
            elif char == "}":
                depth -= 1
                if anonymous and depth == anonymous[-1]:
                    anonymous.pop()
sys.exit(1 if found else 0)
