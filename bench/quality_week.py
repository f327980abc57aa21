"""The quality measure of ../shared/quality (or $XHSTT_QUALITY) over the
week route with extra query parameters, so that the greedy week and the
completed week are measured alike:

    /usr/bin/python3 bench/quality_week.py --query complete=0 --seeds 5 --quiet
    /usr/bin/python3 bench/quality_week.py --seeds 5 --quiet

Every other argument goes to the measure unchanged.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
QUALITY = os.environ.get("XHSTT_QUALITY", os.path.join(HERE, "..", "..", "shared", "quality"))
sys.path.insert(0, QUALITY)

import measure  # noqa: E402

args = sys.argv[1:]
extra = ""
if "--query" in args:
    at = args.index("--query")
    extra = "&" + args[at + 1]
    del args[at:at + 2]

ask = measure.Server.get
measure.Server.get = lambda server, path: ask(server, path + extra)
sys.argv = [sys.argv[0]] + args
measure.main()
