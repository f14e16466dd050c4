-- The memory: the small memories one row a line, the facts, the transcript.
CREATE TABLE tavik_schema (version integer NOT NULL);
-- The small memories, one row a line: `line` holds the line's bytes with its
-- line end exactly as stored, so a memory's content is the concatenation of
-- its lines in cell order; `key` is what a duplicate check compares, null
-- where none.
CREATE TABLE memory_lines (memory smallint NOT NULL, cell integer NOT NULL,
                           line bytea NOT NULL, key bytea,
                           PRIMARY KEY (memory, cell));
CREATE INDEX memory_lines_by_key ON memory_lines (memory, key) WHERE key IS NOT NULL;
-- Facts in the order told (id), each part without its line end; the keys
-- are computed by the program, never by SQL.
CREATE TABLE facts (id bigserial PRIMARY KEY,
                    subject bytea NOT NULL, predicate bytea NOT NULL, teller bytea NOT NULL,
                    subject_key bytea NOT NULL, predicate_key bytea NOT NULL,
                    teller_key bytea NOT NULL);
CREATE INDEX facts_by_subject ON facts (subject_key, id);
CREATE INDEX facts_by_predicate ON facts (predicate_key, id);
CREATE INDEX facts_by_teller ON facts (teller_key, id);
-- The transcript, line by line in the order written, without line ends.
CREATE TABLE transcript (id bigserial PRIMARY KEY, line bytea NOT NULL);
-- Ends a unit's write with serialization_failure (SQLSTATE 40001, which the
-- program takes as "run the unit again") when a statement found other rows
-- than the unit expected: a concurrent unit changed them first.
CREATE FUNCTION tavik_expect(touched bigint, expected bigint, what text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  IF touched <> expected THEN
    RAISE EXCEPTION 'a concurrent change to % came first', what
      USING ERRCODE = 'serialization_failure';
  END IF;
END
$$;
