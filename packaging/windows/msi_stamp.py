#!/usr/bin/python3
"""Stamps an .msi built by wixl with what identifies this build rather than the moment it ran.

wixl writes the time of the build as the package's creation and last-saved dates and a random
package code: the only bytes in which two builds of the same commit differ. This sets the dates
to the commit's time and the package code to one derived from the version and that time (given
by packaging/CMakeLists.txt), so that the same commit gives the same .msi.

usage: msi_stamp.py MSI SOURCE_DATE_EPOCH PACKAGE_CODE
"""
import sys

import gi

gi.require_version("Libmsi", "1.0")
from gi.repository import Libmsi  # noqa: E402

# A FILETIME counts 100 ns steps since 1601-01-01; Unix time counts seconds since 1970-01-01.
FILETIME_AT_UNIX_EPOCH = 116444736000000000


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: msi_stamp.py MSI SOURCE_DATE_EPOCH PACKAGE_CODE")
    msi, epoch, package_code = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    filetime = FILETIME_AT_UNIX_EPOCH + epoch * 10_000_000
    database = Libmsi.Database.new(msi, Libmsi.DbFlags.TRANSACT, None)
    summary = Libmsi.SummaryInfo.new(database, 3)
    summary.set_filetime(Libmsi.Property.CREATED_TM, filetime)
    summary.set_filetime(Libmsi.Property.LASTSAVED_TM, filetime)
    summary.set_string(Libmsi.Property.UUID, "{%s}" % package_code.upper())
    summary.persist()
    database.commit()


if __name__ == "__main__":
    main()
