/*
 * Stepping of the address-assignment telegram; see addrel_telegram.h.
 */
#include "addrel_telegram.h"

int quil_aa_telegram_load(struct QuilTelegram *tx,
			  const unsigned char command[QUIL_AA_COMMAND_BYTES])
{
	tx->telegram[0] = 0xA5;
	tx->telegram[1] = command[1];
	tx->telegram[2] = 0xA5;
	tx->telegram[3] = 0x5A;
	tx->telegram[4] = command[2];
	tx->telegram[5] = 0x5A;
	tx->byteIndex = 0;
	tx->bitIndex = 0;
	/* The gap byte is 0 to 255, so the product is at most 2,550,000 ns and fits an int; 50 gives
	   500,000 ns. */
	tx->gapNs = command[3] * QUIL_AA_GAP_UNIT_NS;
	return command[0];
}

/* Sends the top bit and shifts the byte left, so 0xA5 goes out as 1,0,1,0,0,1,0,1 and ends as 0;
   another transfer needs a fresh load. */
static enum QuilAaStepResult quil_aa_send_bit(struct QuilTelegram *tx,
					      int *level,
					      unsigned long *delayNs)
{
	int *word;

	/* Only a corrupted state gets here with indices out of range. */
	if (tx->byteIndex < 0 || tx->byteIndex >= QUIL_AA_TELEGRAM_BYTES ||
	    tx->bitIndex < 0 || tx->bitIndex > 7) {
		tx->state = QUIL_AA_IDLE;
		return QUIL_AA_STEP_INVALID;
	}

	word = &tx->telegram[tx->byteIndex];
	*level = (*word >> 7) & 1; /* most significant bit not yet sent */
	*delayNs = QUIL_AA_BIT_NS;
	*word = (*word << 1) & 0xFF;
	if (++tx->bitIndex < 8)
		return QUIL_AA_STEP_NEXT;

	tx->bitIndex = 0;
	tx->byteIndex++;
	/* The eighth bit still returns its own 4 ms delay; the new state acts only at the next step,
	   so that bit keeps its full time. */
	tx->state = tx->byteIndex < QUIL_AA_TELEGRAM_BYTES ? QUIL_AA_GAP : QUIL_AA_END;
	return QUIL_AA_STEP_NEXT;
}

enum QuilAaStepResult quil_aa_telegram_step(struct QuilTelegram *tx, int *level,
					    unsigned long *delayNs)
{
	switch (tx->state) {
	case QUIL_AA_START:
		*level = 0;
		*delayNs = QUIL_AA_BIT_NS;
		tx->state = QUIL_AA_DATA_BIT;
		return QUIL_AA_STEP_NEXT;
	case QUIL_AA_DATA_BIT:
		return quil_aa_send_bit(tx, level, delayNs);
	case QUIL_AA_GAP:
		*level = 0;
		*delayNs = (unsigned long)tx->gapNs;
		/* Back to data bits without a start bit: only the first byte has one. */
		tx->state = QUIL_AA_DATA_BIT;
		return QUIL_AA_STEP_NEXT;
	case QUIL_AA_END:
		*level = 1;
		*delayNs = 0;
		/* Idle lets the next write in, while byteIndex stays 6, so a read now answers {0, 6}. */
		tx->state = QUIL_AA_IDLE;
		return QUIL_AA_STEP_FINISHED;
	case QUIL_AA_IDLE:
	case QUIL_AA_CLOSED:
		return QUIL_AA_STEP_NONE;
	default:
		tx->state = QUIL_AA_IDLE;
		return QUIL_AA_STEP_INVALID;
	}
}

void quil_aa_telegram_answer(const struct QuilTelegram *tx,
			     unsigned char answer[QUIL_AA_ANSWER_BYTES])
{
	answer[0] = (unsigned char)(tx->state & 0xFF);
	answer[1] = (unsigned char)(tx->byteIndex & 0xFF);
}
