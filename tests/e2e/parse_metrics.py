"""Reads a metrics page with prometheus_client's own parser and prints one
sample a line, "name{label="value",...} value", labels sorted; exits 2 when
the parser is not installed, 1 when the page does not parse.

    python3 parse_metrics.py PAGE_FILE
"""
import sys

try:
    from prometheus_client.parser import text_string_to_metric_families
except ImportError:
    sys.exit(2)

with open(sys.argv[1], encoding="utf-8") as page:
    text = page.read()
try:
    for family in text_string_to_metric_families(text):
        print(f"# {family.name} {family.type}")
        for sample in family.samples:
            labels = ",".join(f'{k}="{v}"' for k, v in sorted(sample.labels.items()))
            print(f"{sample.name}{{{labels}}} {sample.value:g}")
except Exception as error:  # the parser's own complaint, whatever its type
    print(f"does not parse: {error}", file=sys.stderr)
    sys.exit(1)
